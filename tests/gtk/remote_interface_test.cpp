// The remote interface in a real web engine: the runtime stand-in asks for
// it ({"enabled":true}), Lantern's windows give way to `main`, whose page is
// served over HTTPS on loopback by a server that stands in for the
// deployment host; the page reads the preference through its bridge. Loads
// that end anywhere else (a redirect to another port, a page that never
// finishes, a server that is gone) give the interface up: Lantern comes back
// with the dialog, and nothing is opened outside.

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/display.hpp"
#include "common/https_feed.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "gtk/support/gtk_app.hpp"
#include "integration/support/runtime_standin.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/remote_window.hpp"
#include "interface/skin/switcher.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/runtime/launch.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "updates/release_grants/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string TOKEN = "bypass-0123";
const std::string REMOTE_PAGE = "<!doctype html><title>remote</title><p>remote</p>";
// The page at the other port asks for a picture named after what its scripts
// see, so the server's log shows whether the bridge reached it. The picture
// holds the load's end back until it is asked for.
const std::string OTHER_PAGE =
    "<!doctype html><title>other</title><script>document.write('<img src=\"/seen?' + "
    "typeof window.__WYND_CONNECTION__ + '-' + typeof window.__WYND_SKIN__ + '\">')</script>";

// Counts GTK's critical messages (a widget used after it went) while alive.
class GtkCriticals {
public:
    GtkCriticals()
        : handler_(g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                                     +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
                                         auto* self = static_cast<GtkCriticals*>(data);
                                         std::lock_guard lock(self->mutex_);
                                         self->messages_.emplace_back(message ? message : "");
                                     },
                                     this)) {}
    ~GtkCriticals() { g_log_remove_handler("Gtk", handler_); }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    guint handler_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of the run: the bypass token, and the recording tool in
// place of the desktop's opener.
class RemoteInterfaceEnv {
public:
    RemoteInterfaceEnv() {
        ::setenv("WYND_SKIN_BYPASS_SECRET", TOKEN.c_str(), 1);
        ::setenv("WYND_OPENER_TOOL", WYND_RECORD_TOOL, 1);
        ::setenv("WYND_RECORD_TOOL_LOG", opened().c_str(), 1);
    }
    ~RemoteInterfaceEnv() {
        ::unsetenv("WYND_SKIN_BYPASS_SECRET");
        ::unsetenv("WYND_OPENER_TOOL");
        ::unsetenv("WYND_RECORD_TOOL_LOG");
        skin::set_default_address_for_testing(std::nullopt);
        skin::set_extra_origin(std::nullopt);
        skin::TRANSITIONING.store(false);
        skin::SUPPRESS_EXIT.store(false);
    }
    fs::path opened() const { return dir.path() / "opened.log"; }
    TempDir dir{"wynd-remote-ui"};
};

TEST(GtkRemoteInterface, TheDeploymentPageStaysAndEveryOtherEndingIsGivenUp) {
    WYND_SKIP_WITHOUT_DISPLAY();
    RemoteInterfaceEnv env;
    GtkCriticals criticals;
    std::optional<HttpsFeed> deployment(std::in_place);
    HttpsFeed other;
    const std::string remote = deployment->url("/cobalt/");
    const std::string remote_origin = deployment->url("");
    skin::set_default_address_for_testing(remote);

    ASSERT_TRUE(dispatch::register_all_commands());
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/overlay.html"] = {.body = "<!doctype html><title>lantern</title>"};
    options.pages["/blank.html"] = {.body = "<!doctype html>"};
    options.invoke = commands(binding);
    // The build's grants take remote HTTPS pages on the default port only;
    // the test's server has a port of its own, so its pages are judged as
    // the same pages on the default port.
    auto grants = context::make_access_check(
        std::make_shared<context::GrantTable>(context::builtin_grant_table()));
    options.access_check = [grants, remote_origin](const shell::InvokeRequest& request) {
        if (!request.url.starts_with(remote_origin + "/")) return grants(request);
        shell::InvokeRequest judged = request;
        judged.url = "https://localhost" + request.url.substr(remote_origin.size());
        return grants(judged);
    };
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    binding->bind(app.handle());
    const auto handle = app.handle();
    handle.manage<update_enforcement::Enforcement>();
    handle.manage<release_grants::ReleaseGrants>();
    handle.manage<islands::Islands>();
    {
        release_grants::Grants grants;
        grants.alpha_ui = true;
        auto held = handle.state<release_grants::ReleaseGrants>().state.lock();
        (*held)->observation = release_grants::Observation::confirmed("account", grants);
    }
    handle.manage<skin::Experimental>(env.dir.path() / "config" / "experimental-ui.json", skin::State{}, "lantern();",
                                      std::nullopt);
    StandinRun standin("native");
    {
        auto launched = standin.launch(reply_routes(handle));
        ASSERT_TRUE(launched) << launched.error();
        auto ready = PendingHost(std::move(*launched)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto created = Desktop::create(std::move(*ready));
        ASSERT_TRUE(created) << created.error();
        handle.manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*created)));
    }

    app.run([&](GtkApp& app) {
        app.on_main([&] {
            for (const auto& [pem, host] : {std::pair{deployment->certificate_pem(), "localhost"},
                                            std::pair{other.certificate_pem(), "localhost"}})
                app.desktop().allow_test_certificate(pem, host);
            ASSERT_TRUE(menu::install(app.handle()));
            ASSERT_TRUE(displays::install(app.handle(), "lantern();"));
        });
        auto labels = [&] { return app.on_main([&] { return app.handle().window_labels(); }); };
        auto dialogs = [&] { return app.on_main([&] { return app.desktop().dialog_titles(); }); };
        auto snapshot = [&] { return app.on_main([&] { return *skin::read(app.handle()); }); };
        auto eventually = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (!done()) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(20ms);
            }
            return true;
        };
        const std::vector<std::string> lantern = {"overlay"};
        ASSERT_TRUE(eventually([&] { return labels() == lantern; }));
        // The runtime asks for the remote interface as its `experimentalUI`
        // request does; the answer is read back from what the stand-in got.
        int asked = 0;
        auto ask = [&](bool enabled) {
            const std::string id = "ui-" + std::to_string(++asked);
            send_host_line(app.handle(),
                           Json{{"type", "test-send"},
                                {"lines", {Json{{"type", "native"}, {"id", id}, {"operation", "experimentalUI"},
                                                {"enabled", enabled}}
                                               .dump()}}}
                               .dump());
            std::string answer;
            eventually([&] {
                for (const auto& line : standin.received(0))
                    if (line.find("\"id\":\"" + id + "\"") != std::string::npos) answer = line;
                return !answer.empty();
            });
            return answer;
        };

        struct Case {
            const char* name;
            std::function<void()> serve;  // what the servers answer this time
            bool stays;
        };
        const std::vector<Case> cases = {
            {"the deployment page", [&] { deployment->serve("/cobalt/index.html", REMOTE_PAGE); }, true},
            {"a redirect to another port",
             [&] {
                 other.serve("/elsewhere.html", OTHER_PAGE);
                 deployment->set_status("/cobalt/index.html", 302);
                 deployment->set_location("/cobalt/index.html", other.url("/elsewhere.html"));
             },
             false},
            {"a page that never finishes",
             [&] {
                 deployment->remove("/cobalt/index.html");
                 deployment->serve("/cobalt/index.html", REMOTE_PAGE);
                 deployment->hold("/cobalt/index.html");
             },
             false},
            {"a server that is gone", [&] { deployment.reset(); }, false},
        };
        std::size_t shown = 0;  // dialogs so far
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            c.serve();
            const auto requests = deployment ? deployment->requests().size() : 0;
            const std::string answer = ask(true);
            EXPECT_NE(answer.find(R"("outcome":{"Ok":{"available":true,"enabled":true,"error":null,"phase":"active")"),
                      std::string::npos)
                << answer;
            if (deployment) {
                ASSERT_TRUE(eventually([&] { return deployment->requests().size() > requests; }));
                EXPECT_EQ(deployment->requests()[requests],
                          "/cobalt/?x-vercel-protection-bypass=" + TOKEN + "&x-vercel-set-bypass-cookie=true");
            }
            if (c.stays) {
                ASSERT_TRUE(eventually([&] { return labels() == std::vector<std::string>{"main"}; }));
                ASSERT_TRUE(app.wait_loaded("main", remote));
                auto read = app.eval("main", "return JSON.stringify(await window.__WYND_SKIN__.read());");
                ASSERT_TRUE(read) << read.error();
                EXPECT_EQ(*read, Json({{"enabled", true}, {"selected", "custom"}, {"phase", "active"}, {"url", remote}})
                                     .dump());
                EXPECT_EQ(snapshot().phase, "active");
                // Off again: Lantern without a dialog.
                EXPECT_NE(ask(false).find(R"("phase":"off")"), std::string::npos);
                ASSERT_TRUE(eventually([&] { return labels() == lantern; }));
                EXPECT_EQ(dialogs().size(), shown);
                continue;
            }
            // Given up: Lantern back, the failure kept, one more dialog.
            ASSERT_TRUE(eventually([&] { return snapshot().phase == "failed" && labels() == lantern; }))
                << snapshot().phase;
            EXPECT_EQ(snapshot().error, std::string(skin::ABANDONED));
            ASSERT_TRUE(eventually([&] { return dialogs().size() == shown + 1; }));
            EXPECT_EQ(dialogs().back(), "Unable to load Zoded UD");
            ++shown;
        }
        // The other port's page was loaded, and saw no bridge.
        EXPECT_EQ(other.count("/elsewhere.html"), 1u);
        EXPECT_EQ(other.count("/seen?undefined-undefined"), 1u);
        EXPECT_FALSE(fs::exists(env.opened())) << file_text(env.opened());
    });
    EXPECT_EQ(criticals.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace wynd::testing
