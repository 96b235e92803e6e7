// The GTK desktop's notification centre against a notification service of
// the test's own on a real message bus: each test starts a private
// dbus-daemon, so tests running side by side never meet, and a fake
// org.freedesktop.Notifications written with GDBus owns the name, records
// the calls it gets, answers as told and emits signals on command.

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "base/exec/executor.hpp"
#include "common/display.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "common/uri_component.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"
#include "integration/support/runtime_standin.hpp"
#include "interface/links/links.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "main/dispatch/raw_commands.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/startup/quit_restart.hpp"
#include "overlay/displays/displays.hpp"
#include "permissions/accessibility/accessibility.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/experimental_ui.hpp"
#include "permissions/notifications/notifications.hpp"
#include "permissions/permission_telemetry/main_bundle.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/channel.hpp"

namespace wynd::testing::notification_center_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::NotificationRequest;

// A peer that emits signals of the notification interface.
class NotificationPeer : public BusPeer {
public:
    using BusPeer::BusPeer;
    void emit(const char* name, GVariant* parameters) {
        emit_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name, parameters);
    }
};

constexpr const char* SERVICE_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// One Notify as the service received it.
struct Notified {
    std::string app;
    std::uint32_t replaces = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // values printed as GVariant text
    std::int32_t expires = 0;
    std::uint32_t id = 0;  // the id answered
};

// org.freedesktop.Notifications, answering Notify with fresh ids (or the id
// it replaces), an error, or nothing.
class FakeService : public NotificationPeer {
public:
    enum class Answer { id, error, nothing };

    FakeService(const std::string& address, GBusNameOwnerFlags flags, std::uint32_t first_id = 1)
        : NotificationPeer(address), next_id_(first_id) {
        run([&] {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(SERVICE_XML, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                    static_cast<FakeService*>(self)->on_call(method, parameters, invocation);
                },
                nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection(), "/org/freedesktop/Notifications",
                                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            owning_ = g_bus_own_name_on_connection(
                connection(), "org.freedesktop.Notifications", flags,
                [](GDBusConnection*, const gchar*, gpointer self) {
                    auto* service = static_cast<FakeService*>(self);
                    std::lock_guard lock(service->mutex_);
                    service->owner_ = true;
                    service->changed_.notify_all();
                },
                [](GDBusConnection*, const gchar*, gpointer self) {
                    auto* service = static_cast<FakeService*>(self);
                    std::lock_guard lock(service->mutex_);
                    service->owner_ = false;
                    service->changed_.notify_all();
                },
                this, nullptr);
        });
    }
    ~FakeService() override { stop(); }

    bool wait_owner(bool owner = true) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return owner_ == owner; });
    }
    void answer(Answer answer, std::string error = {}) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
        error_ = std::move(error);
    }
    void capabilities(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        capabilities_ = std::move(names);
    }
    std::vector<Notified> notified() {
        std::lock_guard lock(mutex_);
        return notified_;
    }
    std::vector<std::uint32_t> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::string unique_name() const { return g_dbus_connection_get_unique_name(connection()); }
    // Answers the Notify calls left unanswered with fresh ids.
    void release() {
        run([&] {
            std::lock_guard lock(mutex_);
            for (auto* invocation : unanswered_) {
                for (auto& one : notified_)
                    if (one.id == 0) {
                        one.id = next_id_++;
                        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", one.id));
                        break;
                    }
            }
            unanswered_.clear();
        });
    }

private:
    void on_call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::unique_lock lock(mutex_);
        if (method == "GetCapabilities") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            for (const auto& name : capabilities_) g_variant_builder_add(&names, "s", name.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
        } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "wynd tests", "1", "1.2"));
        } else if (method == "CloseNotification") {
            std::uint32_t id = 0;
            g_variant_get(parameters, "(u)", &id);
            closed_.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (method == "Notify") {
            Notified one;
            const gchar *app, *icon, *summary, *body;
            GVariantIter *actions, *hints;
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &one.replaces, &icon, &summary, &body, &actions,
                          &hints, &one.expires);
            one.app = app;
            one.icon = icon;
            one.summary = summary;
            one.body = body;
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action)) one.actions.emplace_back(action);
            const gchar* key;
            GVariant* value;
            while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
                gchar* printed = g_variant_print(value, FALSE);
                one.hints[key] = printed;
                g_free(printed);
                g_variant_unref(value);
            }
            g_variant_iter_free(actions);
            g_variant_iter_free(hints);
            if (answer_ == Answer::id) {
                one.id = one.replaces ? one.replaces : next_id_++;
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", one.id));
            } else if (answer_ == Answer::error) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", error_.c_str());
            } else {
                unanswered_.push_back(invocation);
            }
            notified_.push_back(std::move(one));
        }
    }
    void before_stop() override {
        for (auto* invocation : unanswered_)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "late");
        unanswered_.clear();
        if (owning_) g_bus_unown_name(owning_);
        if (registration_) g_dbus_connection_unregister_object(connection(), registration_);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool owner_ = false;
    Answer answer_ = Answer::id;
    std::string error_;
    std::vector<std::string> capabilities_ = {"actions", "body"};
    std::uint32_t next_id_;
    std::vector<Notified> notified_;
    std::vector<std::uint32_t> closed_;
    std::vector<GDBusMethodInvocation*> unanswered_;
    guint registration_ = 0;
    guint owning_ = 0;
};

template <class F>
bool eventually(F condition) {
    auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

NotificationRequest request_of(std::string identifier) {
    NotificationRequest request;
    request.identifier = std::move(identifier);
    request.title = "Build finished";
    request.body = "All green";
    request.thread = "job-1";
    auto colon = request.identifier.find(':');
    request.user_info = {{"consumer", request.identifier.substr(0, colon)},
                         {"id", request.identifier.substr(colon + 1)},
                         {"job", "job-1"},
                         {"url", "wynd://job/1"}};
    return request;
}

class NotificationService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        service_.emplace(bus_.address(), G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT);
        ASSERT_TRUE(service_->wait_owner());
        center_ = gtk::make_notification_center({bus_.address(), 1500ms});
        center_->set_responder([this](platform::NotificationResponse response) {
            std::lock_guard lock(mutex_);
            responses_.push_back(std::move(response));
        });
        center_->set_closed([this](std::string identifier) {
            std::lock_guard lock(mutex_);
            closed_.push_back(std::move(identifier));
        });
    }

    // Posts and waits for the service's answer: nothing, its text, or
    // "unanswered".
    std::string post(NotificationRequest request) {
        auto answer = center_->add(std::move(request)).wait();
        if (!answer) return "unanswered";
        return answer->value_or("");
    }
    std::vector<std::string> responses() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& one : responses_) {
            std::string text = one.action;
            for (const auto& [key, value] : one.user_info) text += " " + key + "=" + value;
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // What the centre's callbacks write to comes first: members end in the
    // reverse order, so the centre (whose thread calls them until it ends)
    // ends before these do.
    std::mutex mutex_;
    std::vector<platform::NotificationResponse> responses_;
    std::vector<std::string> closed_;
    PrivateBus bus_;
    std::optional<FakeService> service_;
    std::unique_ptr<platform::NotificationCenter> center_;
};

TEST_F(NotificationService, NotifyCarriesTheRequest) {
    struct Case {
        std::string name;
        std::function<void(NotificationRequest&)> shape;
        std::string body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> hints;
    };
    const Case cases[] = {
        {"both buttons, subtitle, named sound, picture",
         [](NotificationRequest& r) {
             r.category = "wynd.job.open-read";
             r.subtitle = "Release";
             r.sound = NotificationRequest::Sound::named;
             r.sound_file = "Ping.aiff";
             r.picture = "/run/user/1000/wynd-notifications/7-0.png";
         },
         "Release\nAll green",
         {"default", "", "open", "Open", "read", "Mark read"},
         {{"image-path", "'file:///run/user/1000/wynd-notifications/7-0.png'"}, {"sound-name", "'Ping'"}}},
        {"no buttons, silent", [](NotificationRequest& r) { r.sound = NotificationRequest::Sound::none; }, "All green",
         {"default", ""}, {{"suppress-sound", "true"}}},
        {"open only, subtitle without body",
         [](NotificationRequest& r) {
             r.category = "wynd.job.open";
             r.subtitle = "Release";
             r.body.clear();
         },
         "Release", {"default", "", "open", "Open"}, {}},
        {"read only", [](NotificationRequest& r) { r.category = "wynd.job.read"; }, "All green",
         {"default", "", "read", "Mark read"}, {}},
    };
    int n = 0;
    for (const auto& one : cases) {
        auto request = request_of("responses:" + std::to_string(n++));
        one.shape(request);
        ASSERT_EQ(post(request), "") << one.name;
        auto sent = service_->notified().back();
        EXPECT_EQ(sent.app, "Wynd") << one.name;
        EXPECT_EQ(sent.replaces, 0u) << one.name;
        EXPECT_EQ(sent.icon, "") << one.name;
        EXPECT_EQ(sent.summary, "Build finished") << one.name;
        EXPECT_EQ(sent.body, one.body) << one.name;
        EXPECT_EQ(sent.actions, one.actions) << one.name;
        EXPECT_EQ(sent.hints, one.hints) << one.name;
        EXPECT_EQ(sent.expires, -1) << one.name;
    }
}

TEST_F(NotificationService, MarkupIsEscapedOnlyForAServiceThatReadsIt) {
    struct Case {
        std::vector<std::string> capabilities;
        std::string summary;
        std::string body;
    };
    const Case cases[] = {
        {{"actions", "body", "body-markup"}, "<b>1 & 2</b>", "&lt;i&gt;sub&lt;/i&gt;\na &lt; b &amp; c"},
        {{"actions", "body"}, "<b>1 & 2</b>", "<i>sub</i>\na < b & c"},
    };
    for (const auto& one : cases) {
        service_->capabilities(one.capabilities);
        auto request = request_of("responses:1");
        request.title = "<b>1 & 2</b>";
        request.subtitle = "<i>sub</i>";
        request.body = "a < b & c";
        ASSERT_EQ(post(request), "");
        auto sent = service_->notified().back();
        EXPECT_EQ(sent.summary, one.summary);
        EXPECT_EQ(sent.body, one.body);
    }
}

TEST_F(NotificationService, TheServiceRefusesOrNeverAnswers) {
    service_->answer(FakeService::Answer::error, "Too many notifications.");
    EXPECT_EQ(post(request_of("responses:1")), "Too many notifications.");
    service_->answer(FakeService::Answer::nothing);
    EXPECT_EQ(post(request_of("responses:2")), "unanswered");
    // Neither was kept: nothing to close.
    center_->remove_delivered({"responses:1", "responses:2"});
    service_->answer(FakeService::Answer::id);
    ASSERT_EQ(post(request_of("responses:3")), "");
    EXPECT_TRUE(service_->closed().empty());
}

TEST_F(NotificationService, AnIdentifierPostedAgainReplacesItsNotificationAndDismissClosesIt) {
    ASSERT_EQ(post(request_of("responses:1")), "");
    ASSERT_EQ(post(request_of("responses:2")), "");
    ASSERT_EQ(post(request_of("responses:1")), "");
    auto sent = service_->notified();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].replaces, 0u);
    EXPECT_EQ(sent[1].replaces, 0u);
    EXPECT_EQ(sent[2].replaces, sent[0].id);

    center_->remove_pending({"responses:1", "responses:9"});
    center_->remove_delivered({"responses:1", "responses:9"});
    center_->remove_delivered({"responses:1"});
    ASSERT_TRUE(eventually([&] { return !service_->closed().empty(); }));
    // A round trip through the centre's thread: every close has been sent.
    ASSERT_EQ(post(request_of("responses:3")), "");
    EXPECT_EQ(service_->closed(), std::vector<std::uint32_t>{sent[0].id});
    // The closed one is not replaced any more.
    ASSERT_EQ(post(request_of("responses:1")), "");
    EXPECT_EQ(service_->notified().back().replaces, 0u);
}

TEST_F(NotificationService, ANotificationDismissedOnItsWayIsClosedWhenItArrives) {
    service_->answer(FakeService::Answer::nothing);
    auto answer = center_->add(request_of("responses:1"));
    ASSERT_TRUE(eventually([&] { return service_->notified().size() == 1; }));
    center_->remove_pending({"responses:1"});
    center_->remove_delivered({"responses:1"});
    service_->answer(FakeService::Answer::id);
    service_->release();
    auto posted = answer.wait();
    ASSERT_TRUE(posted);
    EXPECT_FALSE(posted->has_value());
    auto id = service_->notified().front().id;
    ASSERT_TRUE(eventually([&] { return !service_->closed().empty(); }));
    EXPECT_EQ(service_->closed(), std::vector<std::uint32_t>{id});
    // The mark went with it: the next one under that identifier stays.
    ASSERT_EQ(post(request_of("responses:1")), "");
    ASSERT_EQ(post(request_of("responses:2")), "");
    EXPECT_EQ(service_->closed(), std::vector<std::uint32_t>{id});
}

TEST_F(NotificationService, ResponsesComeOnlyFromTheServiceForItsOwnIds) {
    ASSERT_EQ(post(request_of("responses:42")), "");
    auto id = service_->notified().back().id;
    const std::string info = " consumer=responses id=42 job=job-1 url=wynd://job/1";

    // Forged by another client, or naming an id never posted: ignored.
    NotificationPeer forger(bus_.address());
    ASSERT_TRUE(forger.connected());
    forger.emit("ActionInvoked", g_variant_new("(us)", id, "read"));
    forger.emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
    service_->emit("ActionInvoked", g_variant_new("(us)", id + 100, "read"));
    service_->emit("ActionInvoked", g_variant_new("(us)", id, "unknown"));
    service_->emit("ActionInvoked", g_variant_new("(us)", id, "read"));
    service_->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    service_->emit("ActionInvoked", g_variant_new("(us)", id, "open"));
    ASSERT_TRUE(eventually([&] { return responses().size() >= 3; }));
    EXPECT_EQ(responses(), (std::vector<std::string>{"read" + info, std::string(platform::DEFAULT_ACTION) + info,
                                                     "open" + info}));
    EXPECT_TRUE(closed().empty());

    // Closed by the service: reported once, and forgotten.
    service_->emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
    ASSERT_TRUE(eventually([&] { return !closed().empty(); }));
    service_->emit("ActionInvoked", g_variant_new("(us)", id, "read"));
    service_->emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
    ASSERT_EQ(post(request_of("responses:43")), "");
    auto second = service_->notified().back().id;
    service_->emit("ActionInvoked", g_variant_new("(us)", second, "read"));
    ASSERT_TRUE(eventually([&] { return responses().size() >= 4; }));
    EXPECT_EQ(responses().back(), "read consumer=responses id=43 job=job-1 url=wynd://job/1");
    EXPECT_EQ(responses().size(), 4u);
    EXPECT_EQ(closed(), std::vector<std::string>{"responses:42"});
}

TEST_F(NotificationService, AReplacedServiceSpeaksNoMore) {
    ASSERT_EQ(post(request_of("responses:1")), "");
    auto id = service_->notified().back().id;
    auto old_name = service_->unique_name();

    FakeService successor(bus_.address(), G_BUS_NAME_OWNER_FLAGS_REPLACE, 1);
    ASSERT_TRUE(successor.wait_owner());
    ASSERT_TRUE(service_->wait_owner(false));
    ASSERT_NE(successor.unique_name(), old_name);
    // The ids of the old service are forgotten as closed.
    ASSERT_TRUE(eventually([&] { return !closed().empty(); }));
    EXPECT_EQ(closed(), std::vector<std::string>{"responses:1"});

    service_->emit("ActionInvoked", g_variant_new("(us)", id, "read"));
    successor.emit("ActionInvoked", g_variant_new("(us)", id, "read"));
    // The new service's own notification answers.
    ASSERT_EQ(post(request_of("responses:1")), "");
    auto fresh = successor.notified().back();
    EXPECT_EQ(fresh.replaces, 0u);
    // The old service still names the same id: not the owner, not heard.
    service_->emit("ActionInvoked", g_variant_new("(us)", fresh.id, "open"));
    successor.emit("ActionInvoked", g_variant_new("(us)", fresh.id, "read"));
    ASSERT_TRUE(eventually([&] { return !responses().empty(); }));
    EXPECT_EQ(responses(), std::vector<std::string>{"read consumer=responses id=1 job=job-1 url=wynd://job/1"});
}

TEST_F(NotificationService, ThePermissionIsWhetherAServiceAnswers) {
    EXPECT_EQ(center_->authorization().wait().value(), platform::NotificationAuthorization::authorized);
    auto requested = center_->request_authorization().wait();
    ASSERT_TRUE(requested);
    EXPECT_FALSE(requested->has_value());

    service_.reset();
    EXPECT_EQ(center_->authorization().wait().value(), platform::NotificationAuthorization::denied);
    auto refused = post(request_of("responses:1"));
    EXPECT_NE(refused, "");
    EXPECT_NE(refused, "unanswered");

    auto unreachable = gtk::make_notification_center({"unix:path=/nonexistent/wynd-bus", 1500ms});
    EXPECT_EQ(unreachable->authorization().wait().value(), platform::NotificationAuthorization::denied);
}

// The whole path on the GTK desktop: the notification module posts through
// the desktop's centre on the session bus, and the service's responses reach
// the consumer and the link handler; a closed notification's picture goes.
class NotificationsOnGtk : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        ASSERT_FALSE(bus_.address().empty());
        ::chmod(runtime_.path().c_str(), 0700);
        fs::create_directories(runtime_.path() / "data");
        fs::create_directories(runtime_.path() / "config");
        set("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        set("XDG_RUNTIME_DIR", runtime_.path().string());
        // No handler for the settings links in these folders.
        set("XDG_DATA_HOME", (runtime_.path() / "data").string());
        set("XDG_CONFIG_HOME", (runtime_.path() / "config").string());
        // The private bus has no accessibility bus to offer.
        set("NO_AT_BRIDGE", "1");
        // No desktop named: no notification settings program to open.
        set("XDG_CURRENT_DESKTOP", "");
        notifications::platform::set_executable_path("/opt/Wynd.app/Contents/MacOS/wynd-desktop");
        service_.emplace(bus_.address(), G_BUS_NAME_OWNER_FLAGS_NONE);
        ASSERT_TRUE(service_->wait_owner());
    }
    void TearDown() override {
        notifications::platform::set_executable_path(std::nullopt);
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        const char* before = std::getenv(name.c_str());
        saved_.emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    PrivateBus bus_;
    TempDir runtime_;
    std::optional<FakeService> service_;
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(NotificationsOnGtk, ResponsesReachTheConsumerAndTheLinkAndAClosedPictureGoes) {
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        shell::AppHandle handle = running.handle();
        handle.manage<links::Links>();
        handle.manage<displays::Displays>();
        handle.manage<Lifecycle>(app_lifecycle());  // a response brings the application forward
        handle.manage<notifications::Notifications>();
        ASSERT_TRUE(running.on_main([&] { return bool(notifications::platform::install(handle)); }));

        // Nobody is asked here; a settings link has nothing to open it.
        auto text = [](const Result<notifications::State>& state) { return state ? state->to_json().dump() : state.error(); };
        const std::string granted = R"({"supported":true,"permission":"granted","reason":null})";
        EXPECT_EQ(text(notifications::operate(handle, "read")), granted);
        EXPECT_EQ(text(notifications::operate(handle, "request")), granted);
        EXPECT_EQ(text(notifications::operate(handle, "openSettings")), "System Settings could not be opened.");

        std::mutex mutex;
        std::vector<notifications::Taken> taken;
        auto consumer = running.on_main([&] {
            return handle.state<notifications::Notifications>().register_consumer("watcher", [&](const notifications::Taken& one) {
                std::lock_guard lock(mutex);
                taken.push_back(one);
                return true;
            });
        });

        notifications::Notification note;
        note.id = "42";
        note.job = "j1";
        note.title = "Done";
        note.url = "wynd://job/7";
        note.actions = {notifications::Action::read, notifications::Action::open};
        const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                                   'I',  'H', 'D', 'R', 0,    0,    0,    64,   0, 0, 0, 64};
        auto posted = consumer.post(handle, note, std::span<const std::uint8_t>(picture));
        ASSERT_TRUE(posted) << posted.error();
        auto sent = service_->notified();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].actions, (std::vector<std::string>{"default", "", "open", "Open", "read", "Mark read"}));
        auto folder = runtime_.path() / "wynd-notifications";
        auto file = folder / (std::to_string(::getpid()) + "-0.png");
        EXPECT_EQ(sent[0].hints["image-path"], "'file://" + file.string() + "'");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        service_->emit("ActionInvoked", g_variant_new("(us)", sent[0].id, "read"));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !taken.empty();
        }));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(taken[0].id, "42");
            EXPECT_EQ(taken[0].job, "j1");
            EXPECT_EQ(taken[0].url, "wynd://job/7");
        }

        service_->emit("ActionInvoked", g_variant_new("(us)", sent[0].id, "default"));
        ASSERT_TRUE(eventually([&] {
            return running.on_main([&] { return handle.state<links::Links>().fields.lock().value()->last.has_value(); });
        }));
        EXPECT_EQ(running.on_main([&] { return handle.state<links::Links>().fields.lock().value()->last->url; }),
                  "wynd://job/7");

        service_->emit("NotificationClosed", g_variant_new("(uu)", sent[0].id, 2u));
        EXPECT_TRUE(eventually([&] { return !fs::exists(file); }));

        // Dismissed: closed on the service, its picture removed.
        posted = consumer.post(handle, note, std::span<const std::uint8_t>(picture));
        ASSERT_TRUE(posted) << posted.error();
        auto again = service_->notified().back();
        auto second = folder / (std::to_string(::getpid()) + "-1.png");
        ASSERT_TRUE(fs::exists(second));
        consumer.dismiss(handle, {"42"});
        EXPECT_TRUE(eventually([&] { return service_->closed() == std::vector<std::uint32_t>{again.id}; }));
        EXPECT_FALSE(fs::exists(second));
    });
}

// The notification settings step on the GTK desktop: the desktop that
// XDG_CURRENT_DESKTOP names opens its own notification settings when its
// program is installed (stand-ins on PATH that record how they were
// started); otherwise the step fails as when System Settings cannot open.
// The privacy panes' settings steps never open anything here.
struct SettingsCase {
    const char* name;
    std::optional<std::string> desktops;  // XDG_CURRENT_DESKTOP; none: unset
    std::vector<std::string> installed;   // the settings programs on PATH
    bool bundle_identifier;               // the link names the bundle (the newer pane)
    std::string opened;                   // the started program's line; empty: none
};

void PrintTo(const SettingsCase& row, std::ostream* out) { *out << row.name; }

class NotificationSettingsOnGtk : public NotificationsOnGtk, public ::testing::WithParamInterface<SettingsCase> {
protected:
    void SetUp() override {
        NotificationsOnGtk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(programs_.path());
        for (const auto& program : GetParam().installed) {
            const auto script = programs_.path() / program;
            // Only the shell's own built-ins: PATH holds nothing else.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"${0##*/}\" >> '" << log().string()
                                  << "'\nfor a in \"$@\"; do printf ' %s' \"$a\" >> '" << log().string()
                                  << "'; done\nprintf '\\n' >> '" << log().string() << "'\n";
            fs::permissions(script, fs::perms::owner_all);
        }
        set("PATH", programs_.path().string());
        if (GetParam().desktops) set("XDG_CURRENT_DESKTOP", *GetParam().desktops);
        else ::unsetenv("XDG_CURRENT_DESKTOP");
        permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{
            "/opt/Wynd.app", GetParam().bundle_identifier ? std::optional<std::string>("app.wynd.test") : std::nullopt});
    }
    void TearDown() override {
        permission_telemetry::set_main_bundle(std::nullopt);
        NotificationsOnGtk::TearDown();
    }
    fs::path log() const { return runtime_.path() / "settings.log"; }
    std::string logged() const {
        std::ifstream in(log());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir programs_;
};

TEST_P(NotificationSettingsOnGtk, TheDesktopsOwnSettingsOpenOrTheStepFails) {
    const auto& row = GetParam();
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        shell::AppHandle handle = running.handle();
        handle.manage<notifications::Notifications>();
        auto text = [](const Result<notifications::State>& state) { return state ? state->to_json().dump() : state.error(); };
        const std::string answer = row.opened.empty() ? "System Settings could not be opened."
                                                      : R"({"supported":true,"permission":"granted","reason":null})";
        EXPECT_EQ(text(notifications::operate(handle, "openSettings")), answer);
        if (!row.opened.empty()) EXPECT_TRUE(eventually([&] { return logged() == row.opened + "\n"; })) << logged();

        // Another permission's pane has no Linux settings to open.
        auto pane = accessibility::operate(handle, "openSettings");
        ASSERT_FALSE(pane);
        EXPECT_EQ(pane.error().to_json().dump(), R"({"kind":"settings","message":"System Settings could not be opened."})");
    });
    EXPECT_EQ(logged(), row.opened.empty() ? "" : row.opened + "\n");
}

const std::vector<std::string> EVERY_SETTINGS_PROGRAM = {"gnome-control-center", "systemsettings", "xfce4-notifyd-config"};

INSTANTIATE_TEST_SUITE_P(
    Desktops, NotificationSettingsOnGtk,
    ::testing::Values(
        SettingsCase{"Gnome", "GNOME", EVERY_SETTINGS_PROGRAM, true, "gnome-control-center notifications"},
        SettingsCase{"GnomeNamedSecond", "ubuntu:GNOME", EVERY_SETTINGS_PROGRAM, false,
                     "gnome-control-center notifications"},
        SettingsCase{"Plasma", "KDE", EVERY_SETTINGS_PROGRAM, false, "systemsettings kcm_notifications"},
        SettingsCase{"Xfce", "XFCE", EVERY_SETTINGS_PROGRAM, true, "xfce4-notifyd-config"},
        SettingsCase{"GnomeWithoutItsProgram", "GNOME", {"systemsettings", "xfce4-notifyd-config"}, true, ""},
        SettingsCase{"NoDesktopNamed", std::nullopt, EVERY_SETTINGS_PROGRAM, true, ""},
        SettingsCase{"AnotherDesktop", "X-Cinnamon", EVERY_SETTINGS_PROGRAM, true, ""}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// The task pool, one worker per core, runs every page's asynchronous
// commands. With the service never replying to Notify and as many posts in
// flight as the pool has workers, a page's fetch still answers at once: the
// posts wait for the service without holding a worker. The calls go
// through the dispatcher as the page bridge hands them on.
TEST_F(NotificationsOnGtk, AFetchAnswersWhileEveryWorkerWouldWaitForTheService) {
    const std::string remote_origin = "https://ud.zoded.app";
    ASSERT_TRUE(dispatch::register_all_commands());
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", "<!doctype html><title>Wynd</title>", ""};
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    shell::AppHandle handle = app.handle();
    handle.manage<links::Links>();
    handle.manage<displays::Displays>();
    handle.manage<Lifecycle>(app_lifecycle());  // a response brings the application forward
    handle.manage<notifications::Notifications>();
    handle.manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
        (runtime_.path() / "config" / "experimental-ui.json").string(), skin::State{}, "", std::nullopt));
    (*handle.state<skin::Experimental>().state.lock())->active = true;
    skin::set_extra_origin(remote_origin);
    StandinRun standin;
    {
        auto launched = standin.launch();
        ASSERT_TRUE(launched) << launched.error();
        auto ready = PendingHost(std::move(*launched)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto created = Desktop::create(std::move(*ready));
        ASSERT_TRUE(created) << created.error();
        handle.manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*created)));
    }
    ASSERT_TRUE(runtime_proxy::install(handle));

    // A page's call handed to the dispatcher; its reply lands in `replies`.
    std::mutex mutex;
    std::vector<std::string> replies;
    std::condition_variable replied;
    auto call = [&](const std::string& label, const std::string& url, const std::string& command, shell::Body payload,
                    std::map<std::string, std::string> headers = {}) {
        shell::InvokeRequest request;
        request.command = command;
        request.payload = std::move(payload);
        request.window_label = request.webview_label = label;
        request.url = url;
        request.headers = std::move(headers);
        shell::Invoke invoke{std::move(request), shell::Responder(command, [&, command](shell::InvokeResponse response) {
                                 std::lock_guard lock(mutex);
                                 replies.push_back(command + (response.ok ? " ok " : " err ") +
                                                   std::get<Json>(response.body).dump());
                                 replied.notify_all();
                             })};
        ASSERT_TRUE(raw_commands(handle, invoke)) << command;
    };
    auto replies_now = [&] {
        std::lock_guard lock(mutex);
        return replies;
    };

    app.run([&](GtkApp& running) {
        ASSERT_TRUE(running.on_main([&] { return bool(notifications::platform::install(handle)); }));
        notifications::experimental_ui::install(handle);
        running.open("window", running.page_url("/window.html"), false);
        ASSERT_TRUE(running.wait_loaded("window", running.page_url("/window.html")));
        service_->answer(FakeService::Answer::nothing);

        const std::size_t workers = base::Executor::global().workers();
        for (std::size_t i = 0; i < workers; ++i) {
            const std::string json = R"({"id":"n)" + std::to_string(i) + R"(","job":"j","title":"Build finished"})";
            const auto n = static_cast<std::uint32_t>(json.size());
            shell::Bytes framed = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
            framed.insert(framed.end(), json.begin(), json.end());
            call("main", remote_origin + "/", "notification_post", std::move(framed));
        }
        ASSERT_TRUE(eventually([&] { return service_->notified().size() == workers; }))
            << service_->notified().size() << " of " << workers << " posts reached the service";

        auto connection = handle.state<Desktop>().runtime_connection();
        ASSERT_TRUE(connection) << connection.error();
        Json description = {{"channel", shell::channel_reference(7)},
                            {"headers", Json::array({Json::array({"Authorization", "Bearer " + connection->token})})},
                            {"method", "GET"},
                            {"url", connection->url + "/test/posts"}};
        call("window", running.page_url("/window.html"), "runtime_fetch", shell::Bytes{},
             {{std::string(runtime_proxy::REQUEST_HEADER), encode_uri_component(description.dump())}});
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(replied.wait_for(lock, 200ms, [&] { return !replies.empty(); })) << "the fetch did not answer";
            ASSERT_EQ(replies.size(), 1u) << replies.back();
            EXPECT_TRUE(replies[0].starts_with("runtime_fetch ok ")) << replies[0];
        }
        // Answered while every post still waited for the service.
        EXPECT_EQ(service_->notified().size(), workers);

        service_->release();
        ASSERT_TRUE(eventually([&] { return replies_now().size() == workers + 1; }));
        auto all = replies_now();
        for (std::size_t i = 0; i < workers; ++i)
            EXPECT_TRUE(std::find(all.begin(), all.end(),
                                  R"(notification_post ok {"id":"n)" + std::to_string(i) + R"("})") != all.end())
                << "post " << i;
    });
    skin::set_extra_origin(std::nullopt);
}

}  // namespace
}  // namespace wynd::testing::notification_center_test
