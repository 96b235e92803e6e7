// The "system" appearance under Xvfb follows a fake desktop portal on a
// private session bus: dark while its color-scheme reads 1, light once it
// signals 0, with the page's prefers-color-scheme and its wynd:appearance
// events following.
//
// GIO keeps one session bus per process, made the first time anything asks
// for it: the test runs again in a process of its own, whose session bus is
// the private one from the start.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"
#include "interface/appearance/appearance.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "overlay/displays/displays.hpp"

namespace wynd::testing {
namespace {

constexpr const char* CHILD = "WYND_PORTAL_TEST_CHILD";

const char* PORTAL_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.__appearance = [];
window.addEventListener('wynd:appearance', function (e) { window.__appearance.push(e.detail); });
</script></head><body>main window</body></html>)";

constexpr const char* PORTAL_XML = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// org.freedesktop.portal.Desktop's settings: color-scheme as set, answered
// as the portal does (a variant in the variant).
class FakePortal : public BusPeer {
public:
    FakePortal(const std::string& address, std::uint32_t scheme) : BusPeer(address), scheme_(scheme) {
        run([&] {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(PORTAL_XML, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer self) {
                    const gchar* space = nullptr;
                    const gchar* key = nullptr;
                    g_variant_get(parameters, "(&s&s)", &space, &key);
                    if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
                        g_dbus_method_invocation_return_dbus_error(
                            invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
                        return;
                    }
                    const std::uint32_t scheme = static_cast<FakePortal*>(self)->scheme_.load();
                    g_dbus_method_invocation_return_value(
                        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
                },
                nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection(), "/org/freedesktop/portal/desktop",
                                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            owning_ = g_bus_own_name_on_connection(
                connection(), "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) {
                    auto* portal = static_cast<FakePortal*>(self);
                    std::lock_guard lock(portal->mutex_);
                    portal->owner_ = true;
                    portal->changed_.notify_all();
                },
                nullptr, this, nullptr);
        });
    }
    ~FakePortal() override { stop(); }

    bool wait_owner() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return owner_; });
    }
    void set(std::uint32_t scheme) {
        scheme_ = scheme;
        emit_signal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                    g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)));
    }

private:
    void before_stop() override {
        if (owning_) g_bus_unown_name(owning_);
        if (registration_) g_dbus_connection_unregister_object(connection(), registration_);
    }

    std::atomic<std::uint32_t> scheme_;
    guint registration_ = 0;
    guint owning_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool owner_ = false;
};

TEST(GtkAppearancePortal, SystemFollowsTheDesktopPortal) {
    WYND_SKIP_WITHOUT_DISPLAY();
    if (!std::getenv(CHILD)) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        ChildProcess child(ChildProcess::Options{
            .argv = {self, "--gtest_filter=GtkAppearancePortal.SystemFollowsTheDesktopPortal"},
            .env = Environment::current().set(CHILD, "1")});
        const std::string output = child.read_to_end(std::chrono::seconds(120));
        auto ended = child.wait();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    FakePortal portal(bus.address(), 1);
    ASSERT_TRUE(portal.connected());
    ASSERT_TRUE(portal.wait_owner());

    wynd_window::health::STARTED.store(true);  // no monitor thread
    wynd_window::health::STOPPED.store(false);
    GtkApp app({.pages = {{"/window.html", {.body = PORTAL_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        auto shown = running.on_main([&] {
            running.handle().manage<displays::Displays>();
            return wynd_window::show(running.handle(), false);
        });
        ASSERT_TRUE(shown) << shown.error();
        ASSERT_TRUE(running.wait_loaded("window", running.page_url("/window.html")));
        auto installed = running.on_main([&] {
            running.handle().manage<appearance::Resolved>();
            auto done = appearance::macos::install(running.handle());
            if (done) done = appearance::appearance_set(running.handle(), "system");
            return done;
        });
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_TRUE(running.wait_script("window",
                                        "return matchMedia('(prefers-color-scheme: dark)').matches && "
                                        "window.__appearance[window.__appearance.length - 1] === 'dark';"))
            << "the portal reads dark";
        portal.set(0);
        EXPECT_TRUE(running.wait_script("window",
                                        "return !matchMedia('(prefers-color-scheme: dark)').matches && "
                                        "window.__appearance[window.__appearance.length - 1] === 'light';"))
            << "the portal turned light";
        auto seen = running.eval("window", "return window.__appearance.join();");
        ASSERT_TRUE(seen);
        EXPECT_TRUE(*seen == "dark,light" || *seen == "light,dark,light") << seen->dump();
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
}

}  // namespace
}  // namespace wynd::testing
