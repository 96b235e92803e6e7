// Switching between Lantern and the remote interface on the headless
// desktop with the real runtime stand-in: the interface commands through the
// whole bridge (grant check, update gate, dispatcher), the runtime's
// experimentalUI request answered on the stand-in's input, the switch's
// delayed steps on a test clock, and the remote window's load watch.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "integration/support/runtime_standin.hpp"
#include "interface/dock/dock.hpp"
#include "interface/menu/menu.hpp"
#include "interface/menu/tray.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/commands.hpp"
#include "interface/skin/escape_menu.hpp"
#include "interface/skin/release_grant.hpp"
#include "interface/skin/remote_window.hpp"
#include "interface/skin/switcher.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/runtime/launch.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::skin {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::StandinRun;

const std::string LANTERN = "wynd-page://localhost/overlay.html";
const std::string REMOTE = "https://ud.zoded.app/cobalt/";
const std::string REMOTE_ORIGIN = "https://ud.zoded.app";
const std::string ACTIVE_ONLY = "Only the active experimental UI may use this bridge.";

// The whole application around the interface: the preference in a temporary
// folder, Lantern's frames and status item, the account's grants, and the
// stand-in as the runtime (or a runtime still starting). The test clock
// drives the switch's delays.
class SwitchApp {
public:
    struct Options {
        std::string scenario = "native";
        bool runtime_ready = true;
        bool alpha_ui = true;
        State state{};
        bool manual_clock = true;
    };

    explicit SwitchApp(Options options) : standin_(options.scenario) {
        TRANSITIONING.store(false);
        SUPPRESS_EXIT.store(false);
        LOADING.store(0);
        set_extra_origin(std::nullopt);
        EXPECT_TRUE(dispatch::register_all_commands());
        auto binding = std::make_shared<AppBinding>();
        auto table = std::shared_ptr<const context::GrantTable>(&context::builtin_grant_table(),
                                                                [](const context::GrantTable*) {});
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        shell::Builder builder;
        builder.invoke_handler(commands(binding));
        builder.access_check(context::make_access_check(table));
        builder.on_page_load([this](shell::AppHandle&, const std::string& label, const shell::PageLoadEvent& event) {
            if (label == MAIN) loads.push_back(event);
        });
        auto built = builder.build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
        binding->bind(*app);

        app->manage<update_enforcement::Enforcement>();
        app->manage<release_grants::ReleaseGrants>();
        app->manage<islands::Islands>();
        grant(options.alpha_ui);
        app->manage<Experimental>(dir.path() / "config" / "experimental-ui.json", options.state, "lantern();",
                                  std::nullopt);
        if (options.runtime_ready) {
            auto launched = standin_.launch(reply_routes(*app));
            if (!launched) throw std::runtime_error(launched.error());
            auto ready = PendingHost(std::move(*launched)).wait({});
            if (!ready) throw std::runtime_error(ready.error());
            auto created = Desktop::create(std::move(*ready));
            if (!created) throw std::runtime_error(created.error());
            app->manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*created)));
        } else {
            app->manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting()));
        }
        platform::Screen primary;
        primary.number = 1;
        primary.frame = {0, 0, 1512, 982};
        primary.visible_frame = primary.frame;
        primary.scale = 2;
        desktop->screens().set({primary});
        if (auto installed = menu::install(*app); !installed) throw std::runtime_error(installed.error());
        if (auto installed = displays::install(*app, "lantern();"); !installed)
            throw std::runtime_error(installed.error());
        if (options.manual_clock) {
            clock_.emplace();
            base::set_default_clock(&*clock_);
        }
    }

    ~SwitchApp() {
        set_channel_features({});
        base::set_default_clock(nullptr);
        set_extra_origin(std::nullopt);
        TRANSITIONING.store(false);
        SUPPRESS_EXIT.store(false);
    }

    void grant(bool alpha_ui) {
        release_grants::Grants grants;
        grants.alpha_ui = alpha_ui;
        auto held = app->state<release_grants::ReleaseGrants>().state.lock();
        (*held)->observation = release_grants::Observation::confirmed("account", grants);
    }

    // The reply as the page gets it: {"ok":…} or {"err":…}. The call may be
    // answered in a later turn: the loop turns until it is.
    Json call(const std::string& command, Json args, const std::string& window = "overlay",
              const std::string& url = LANTERN) {
        auto reply = desktop->invoke(window, url, command, std::move(args), {}, 20s);
        if (!reply) return Json{{"no reply", reply.error()}};
        return Json{{reply->ok ? "ok" : "err", std::get<Json>(reply->body)}};
    }

    // Lets `total` pass on the test clock in steps (4 ms, or 100 ms for
    // long waits). Time moves on only once a step's work is done, so a step
    // that sets a timer in reply (a switch after an abandoned load) sets it
    // before the clock has passed its deadline.
    void pass(std::chrono::milliseconds total) {
        const auto step = total > 2s ? 100ms : 4ms;
        for (auto done = 0ms; done < total; done += step) {
            clock_->advance(step);
            settle();
        }
    }

    // Returns once the timers due now have fired, the tasks they started on
    // the task pool have ended and what those posted to the main thread has
    // run. The loop turns all the while: a pool task may wait for it.
    void settle() {
        auto& executor = base::Executor::global();
        auto turn_until = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + testing::patience;
            while (!done() && std::chrono::steady_clock::now() < deadline) app->turn_loop_for(1ms);
            ASSERT_TRUE(done()) << "the step's work did not end";
        };
        // Due timers fire in the order of their deadlines, and in the order
        // they were set among equal ones: this one fires after the others.
        auto fired = std::make_shared<std::atomic<bool>>(false);
        executor.at(clock_->now(), [fired] { fired->store(true); });
        turn_until([&] { return fired->load(); });
        // Every worker of the pool at once in this barrier: each has ended
        // the task it ran before.
        const auto workers = static_cast<std::ptrdiff_t>(executor.workers());
        auto barrier = std::make_shared<std::latch>(workers);
        auto passed = std::make_shared<std::atomic<std::ptrdiff_t>>(0);
        for (std::ptrdiff_t i = 0; i < workers; ++i)
            executor.spawn([barrier, passed] {
                barrier->arrive_and_wait();
                ++*passed;
            });
        turn_until([&] { return passed->load() == workers; });
        // The main thread's queue runs in order: what the tasks posted has
        // run before this.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(app->run_on_main_thread([ran] { ran->store(true); }));
        turn_until([&] { return ran->load(); });
    }

    // Turns the loop (real time) until `done` holds; false after 10 s.
    template <class F>
    bool until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app->turn_loop_for(2ms);
        }
        return true;
    }

    std::vector<std::string> labels() const { return app->window_labels(); }
    bool has(std::string_view label) const {
        for (const auto& l : labels())
            if (l == label) return true;
        return false;
    }
    Snapshot snapshot() const { return *read(*app); }
    std::size_t dialogs() const {
        std::size_t n = 0;
        for (const auto& panel : desktop->panels()) n += panel.kind == "message" ? 1 : 0;
        return n;
    }
    std::string saved() const {
        std::ifstream in(dir.path() / "config" / "experimental-ui.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> origins_lines() const {
        std::vector<std::string> lines;
        for (const auto& line : standin_.received(0))
            if (line.find(R"("type":"origins")") != std::string::npos) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> received() const { return standin_.received(0); }

    // Switches on through the page command and lets the switch finish.
    void switch_on() {
        auto reply = call("experimental_ui", Json{{"enabled", true}});
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        pass(200ms);
        ASSERT_FALSE(TRANSITIONING.load());
        ASSERT_TRUE(has(MAIN));
    }

    testing::TempDir dir{"wynd-skin-switch"};
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;
    std::vector<shell::PageLoadEvent> loads;

private:
    StandinRun standin_;
    std::optional<base::ManualClock> clock_;
};

// ---- the commands --------------------------------------------------------

TEST(SkinCommands, ChecksRunInColumnOrderAndTheFirstRefusalAnswers) {
    struct Case {
        const char* name;
        bool alpha_ui_channel;
        bool switching;
        bool active;  // the remote interface active at REMOTE
        const char* command;
        Json args;
        const char* window;
        std::string url;
        std::string expected;  // the reply's JSON text
    };
    const std::string channel = R"({"err":"Zoded UD is unavailable in this release channel."})";
    const std::string switching = R"({"err":"Wynd is already switching interfaces."})";
    const std::string active_only = R"({"err":")" + ACTIVE_ONLY + R"("})";
    const std::vector<Case> cases = {
        {"read without the feature, even from a stranger", false, false, false, "skin_read", Json::object(), "main",
         "https://elsewhere.example/", channel},
        {"read from an inactive remote page", true, false, false, "skin_read", Json::object(), "main", REMOTE,
         active_only},
        {"read from Lantern", true, false, false, "skin_read", Json::object(), "overlay", LANTERN,
         R"({"ok":{"enabled":false,"selected":"lantern","phase":"off","url":""}})"},
        {"read from Lantern while Zoded UD is active", true, false, true, "skin_read", Json::object(), "overlay",
         LANTERN, R"({"ok":{"enabled":true,"selected":"custom","phase":"active","url":")" + REMOTE + R"("}})"},
        {"load: the page check before the switch check", true, true, false, "skin_load", Json{{"url", REMOTE}},
         "main", REMOTE, active_only},
        {"load during a switch", true, true, false, "skin_load", Json{{"url", REMOTE}}, "overlay", LANTERN,
         switching},
        {"reset during a switch", true, true, false, "skin_reset", Json::object(), "overlay", LANTERN, switching},
        {"theme only from the active page", true, false, false, "skin_theme", Json{{"theme", "dark"}}, "overlay",
         LANTERN, active_only},
        {"theme without the feature", false, true, true, "skin_theme", Json{{"theme", "dark"}}, "main", REMOTE,
         channel},
        {"theme during a switch", true, true, true, "skin_theme", Json{{"theme", "dark"}}, "main", REMOTE, switching},
        {"status without the feature", false, false, false, "experimental_ui", Json::object(), "overlay", LANTERN,
         channel},
        {"status: the page check first", false, false, false, "experimental_ui", Json::object(), "main", REMOTE,
         active_only},
        {"status read with null", true, true, false, "experimental_ui", Json{{"enabled", nullptr}}, "overlay", LANTERN,
         R"({"ok":{"available":true,"enabled":false,"error":null,"phase":"off","uncertain":false}})"},
        {"status switch during a switch", true, true, false, "experimental_ui", Json{{"enabled", true}}, "overlay",
         LANTERN, switching},
        {"pinning from an inactive remote page", true, false, false, "window_set_pinned", Json{{"pinned", true}},
         "main", REMOTE, active_only},
        {"the Dock from an inactive remote page", true, false, false, "dock_set_badge", Json{{"label", "3"}}, "main",
         REMOTE, active_only},
        {"the Dock from the active page", false, false, true, "dock_read", Json::object(), "main", REMOTE,
         R"({"ok":{"supported":true,"custom":false,"badge":null}})"},
        {"pinning needs no feature", false, false, false, "window_read", Json::object(), "main", REMOTE,
         active_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchApp t({.state = c.active ? State{Skin::custom, REMOTE, true, std::nullopt} : State{}});
        if (c.active) {
            set_extra_origin(REMOTE_ORIGIN);
            **t.app->state<Experimental>().current.lock() = true;
        }
        if (std::string_view(c.window) == "overlay" && !t.has("overlay")) {
            shell::WindowConfig config;
            config.label = "overlay";
            config.url = LANTERN;
            ASSERT_TRUE(t.app->create_window(config));
        }
        if (c.active || std::string_view(c.window) == "main") {
            shell::WindowConfig config;
            config.label = "main";
            config.url = c.url;
            ASSERT_TRUE(t.app->create_window(config));
        }
        const bool feature = c.alpha_ui_channel;
        set_channel_features([feature](std::string_view name) { return name == "alphaUi" ? feature : false; });
        TRANSITIONING.store(c.switching);
        EXPECT_EQ(t.call(c.command, c.args, c.window, c.url).dump(), c.expected);
        TRANSITIONING.store(false);
    }
}

TEST(SkinCommands, ThemesAreCheckedAndWrittenIntoTheSavedCobaltAddress) {
    struct Case {
        std::string theme;
        std::string saved;  // the saved address
        std::string expected;  // the saved url afterwards, or the refusal
    };
    const std::string letters80(80, 'a');
    const std::vector<Case> cases = {
        {"dark", REMOTE, REMOTE + "?theme=dark"},
        {"solarized-2", REMOTE, REMOTE + "?theme=solarized-2"},
        {letters80, REMOTE, REMOTE + "?theme=" + letters80},
        {"", REMOTE, "Invalid theme."},
        {"Dark", REMOTE, "Invalid theme."},
        {"dark_mode", REMOTE, "Invalid theme."},
        {"dark theme", REMOTE, "Invalid theme."},
        {letters80 + "a", REMOTE, "Invalid theme."},
        {"dark", "https://ud.zoded.app/cobalt", "https://ud.zoded.app/cobalt?theme=dark"},
        {"dark", "https://ud.zoded.app/cobalt/settings", "Only Cobalt reports themes."},
        {"dark", "https://ud.zoded.app/other", "Only Cobalt reports themes."},
        {"light", REMOTE + "?theme=dark&lang=en", REMOTE + "?lang=en&theme=light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme + " " + c.saved);
        SwitchApp t({.state = State{Skin::custom, c.saved, true, std::nullopt}});
        set_extra_origin(REMOTE_ORIGIN);
        shell::WindowConfig config;
        config.label = "main";
        config.url = REMOTE;
        ASSERT_TRUE(t.app->create_window(config));
        auto reply = t.call("skin_theme", Json{{"theme", c.theme}}, "main", REMOTE);
        if (c.expected.starts_with("https://")) {
            ASSERT_TRUE(reply.contains("ok")) << reply.dump();
            EXPECT_EQ(reply["ok"]["url"], c.expected);
            EXPECT_NE(t.saved().find(c.expected), std::string::npos) << t.saved();
        } else {
            EXPECT_EQ(reply, Json({{"err", c.expected}}));
            EXPECT_EQ(t.snapshot().url, c.saved);
        }
    }
}

TEST(SkinCommands, ResetOnLanternClearsTheSavedAddressAndAFailedLoadIsRecordedTrimmed) {
    SwitchApp t({.state = State{Skin::lantern, "https://old.example/cobalt/", false, std::nullopt}});
    EXPECT_EQ(t.call("skin_reset", Json::object()).dump(),
              R"({"ok":{"enabled":false,"selected":"lantern","phase":"off","url":""}})");
    EXPECT_EQ(t.dialogs(), 0u);

    // The address rules refuse it: the trimmed text and the refusal are kept.
    auto failed = t.call("skin_load", Json{{"url", "  http://192.168.1.2/  "}});
    const std::string rule = "http:// URLs must be localhost, 127.0.0.1 or [::1]. Use https:// for remote interfaces.";
    EXPECT_EQ(failed, Json({{"err", rule}}));
    EXPECT_EQ(t.call("skin_read", Json::object())["ok"],
              Json({{"enabled", false}, {"selected", "lantern"}, {"phase", "failed"}, {"url", "http://192.168.1.2/"},
                    {"error", rule}}));
    EXPECT_NE(t.saved().find("\"error\": \"http:// URLs"), std::string::npos) << t.saved();
}

TEST(SkinCommands, WindowPinningFromTheActivePage) {
    SwitchApp t({.state = State{Skin::custom, REMOTE, true, std::nullopt}});
    set_extra_origin(REMOTE_ORIGIN);
    shell::WindowConfig config;
    config.label = "main";
    config.url = REMOTE;
    ASSERT_TRUE(t.app->create_window(config));
    EXPECT_EQ(t.call("window_read", Json::object(), "main", REMOTE).dump(), R"({"ok":{"pinned":false}})");
    EXPECT_EQ(t.call("window_set_pinned", Json{{"pinned", true}}, "main", REMOTE).dump(), R"({"ok":{"pinned":true}})");
    EXPECT_EQ(t.call("window_read", Json::object(), "main", REMOTE).dump(), R"({"ok":{"pinned":true}})");
    EXPECT_EQ(t.call("window_set_pinned", Json{{"pinned", false}}, "main", REMOTE).dump(),
              R"({"ok":{"pinned":false}})");
}

// ---- the runtime's request ---------------------------------------------------

TEST(SkinRuntimeRequest, ExperimentalUIAnswersOneNativeResultLine) {
    SwitchApp t({.manual_clock = false});
    auto send = [&](const std::vector<std::string>& lines) {
        send_host_line(*t.app, Json{{"type", "test-send"}, {"lines", lines}}.dump());
    };
    auto results = [&] {
        std::vector<std::string> out;
        for (const auto& line : t.received())
            if (line.find("\"native-result\"") != std::string::npos) out.push_back(line);
        return out;
    };
    send({R"({"type":"native","id":"read","operation":"experimentalUI"})"});
    ASSERT_TRUE(t.until([&] { return results().size() == 1; }));
    set_channel_features([](std::string_view) { return false; });
    send({R"({"type":"native","id":"off-channel","operation":"experimentalUI","enabled":false})"});
    ASSERT_TRUE(t.until([&] { return results().size() == 2; }));
    EXPECT_EQ(results(), (std::vector<std::string>{
                             R"({"type":"native-result","id":"read","outcome":{"Ok":{"available":true,"enabled":false,"error":null,"phase":"off","uncertain":false}}})",
                             R"({"type":"native-result","id":"off-channel","outcome":{"Err":{"message":"Zoded UD is unavailable in this release channel."}}})"}));
}

// ---- switching -----------------------------------------------------------------

TEST(SkinSwitch, SwitchingOnReplacesLanternByMainAndTellsTheRuntimeTheOrigin) {
    SwitchApp t({});
    ASSERT_TRUE(t.has("overlay"));
    t.call("skin_load", Json{{"url", "https://ud.zoded.app/cobalt/?x=1"}});  // another address than the default
    t.pass(200ms);
    EXPECT_EQ(t.labels(), std::vector<std::string>{"main"});
    EXPECT_FALSE(TRANSITIONING.load());
    EXPECT_EQ(origin(), REMOTE_ORIGIN);
    auto origins = t.origins_lines();
    ASSERT_FALSE(origins.empty());
    EXPECT_NE(origins.back().find(R"("https://ud.zoded.app")"), std::string::npos) << origins.back();
    EXPECT_EQ(t.snapshot().phase, "active");
    EXPECT_TRUE(current(*t.app));
    // The escape menu is on the status item and a left click no longer opens it.
    auto* item = t.desktop->status_items().item(menu::tray::ID);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->spec.menu->items().size(), 4u);
    EXPECT_EQ(item->spec.menu->items()[0]->title(), "Zoded UD: ud.zoded.app");
    EXPECT_FALSE(item->spec.menu->items()[0]->enabled());
    EXPECT_FALSE(item->spec.left_click_menu);

    // experimental_ui on while on and active answers without switching.
    const auto before = TRANSITION_EPOCH.load();
    auto reply = t.call("experimental_ui", Json{{"enabled", true}}, "main", "https://ud.zoded.app/cobalt/?x=1");
    EXPECT_EQ(reply.dump(), R"({"ok":{"available":true,"enabled":true,"error":null,"phase":"active","uncertain":false}})");
    EXPECT_EQ(TRANSITION_EPOCH.load(), before);

    // Off brings Lantern back and clears the escape menu; no dialog.
    reply = t.call("experimental_ui", Json{{"enabled", false}}, "main", "https://ud.zoded.app/cobalt/?x=1");
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    t.pass(200ms);
    EXPECT_EQ(t.labels(), std::vector<std::string>{"overlay"});
    EXPECT_EQ(origin(), std::nullopt);
    EXPECT_TRUE(item->spec.menu->items().empty());
    EXPECT_TRUE(item->spec.left_click_menu);
    EXPECT_EQ(t.dialogs(), 0u);
    EXPECT_EQ(t.snapshot().url, "");
}

TEST(SkinSwitch, EdgeCases) {
    {
        SCOPED_TRACE("the runtime does not confirm the origin");
        SwitchApp t({.scenario = "unconfirmed-origins"});
        auto reply = t.call("experimental_ui", Json{{"enabled", true}});
        EXPECT_EQ(reply, Json({{"err", "The runtime did not confirm the allowed origins update."}}));
        t.pass(200ms);
        EXPECT_EQ(t.labels(), std::vector<std::string>{"overlay"});
        EXPECT_EQ(t.snapshot().phase, "failed");
        EXPECT_EQ(t.snapshot().error, "The runtime did not confirm the allowed origins update.");
        EXPECT_EQ(origin(), std::nullopt);
        EXPECT_FALSE(TRANSITIONING.load());
        EXPECT_EQ(t.dialogs(), 1u);
        ASSERT_FALSE(t.desktop->panels().empty());
        EXPECT_EQ(t.desktop->panels()[0].settings["title"], "Unable to load Zoded UD");
        EXPECT_EQ(t.desktop->panels()[0].settings["text"],
                  "Wynd couldn\u2019t load Zoded UD and has returned to the default interface.");
    }
    {
        SCOPED_TRACE("a window that stays");
        SwitchApp t({});
        t.desktop->ignore_close("overlay", true);
        auto reply = t.call("experimental_ui", Json{{"enabled", true}});
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        t.pass(64ms + 31 * 16ms);
        EXPECT_TRUE(TRANSITIONING.load()) << "31 retries are not yet the end";
        t.pass(1200ms);
        EXPECT_FALSE(TRANSITIONING.load());
        EXPECT_FALSE(t.has(MAIN));
        EXPECT_EQ(t.snapshot().phase, "failed");
        // Lantern's rebuild meets the same window: that failure is recorded.
        EXPECT_EQ(t.snapshot().error, "Could not replace UI windows still present: overlay");
        EXPECT_EQ(t.dialogs(), 1u);
    }
    {
        SCOPED_TRACE("a newer activation makes the first one stale");
        SwitchApp t({});
        std::vector<std::string> answers;
        auto note = [&](Result<Snapshot> r) { answers.push_back(r ? r->url : r.error()); };
        activate(*t.app, "https://ud.zoded.app/cobalt/?first=1", note);
        ASSERT_TRUE(t.until([&] { return answers.size() == 1; }));
        const auto first = TRANSITION_EPOCH.load();
        activate(*t.app, "https://ud.zoded.app/cobalt/?second=1", note);
        ASSERT_TRUE(t.until([&] { return answers.size() == 2; }));
        EXPECT_EQ(TRANSITION_EPOCH.load(), first + 1);
        t.pass(300ms);
        EXPECT_EQ(t.labels(), std::vector<std::string>{"main"});
        EXPECT_EQ(t.snapshot().url, "https://ud.zoded.app/cobalt/?second=1");
        EXPECT_NE(t.desktop->webview("main")->url.find("second=1"), std::string::npos);
        EXPECT_FALSE(TRANSITIONING.load());
    }
    {
        SCOPED_TRACE("restore while the runtime starts");
        SwitchApp t({.runtime_ready = false, .state = State{Skin::custom, REMOTE, false, std::nullopt}});
        **t.app->state<Experimental>().current.lock() = true;
        auto restored = restore(*t.app);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->phase, "off");
        EXPECT_FALSE(current(*t.app));
        EXPECT_FALSE(TRANSITIONING.load());
        EXPECT_EQ(t.labels(), std::vector<std::string>{"overlay"});
    }
    {
        SCOPED_TRACE("activation while the runtime starts is staged");
        SwitchApp t({.runtime_ready = false});
        auto reply = t.call("skin_load", Json{{"url", " " + REMOTE + " "}});
        EXPECT_EQ(reply.dump(), R"({"ok":{"enabled":true,"selected":"custom","phase":"off","url":")" + REMOTE + R"("}})");
        EXPECT_TRUE(has_staged_launch(*t.app));
        EXPECT_FALSE(current(*t.app)) << "Lantern's frame is a user window";
        EXPECT_EQ(t.labels(), std::vector<std::string>{"overlay"});
        EXPECT_NE(t.saved().find("\"selected\": \"custom\""), std::string::npos);
    }
    {
        SCOPED_TRACE("abandon when idle, or during a switch, does nothing");
        SwitchApp t({});
        const auto epoch = TRANSITION_EPOCH.load();
        abandon(*t.app);
        EXPECT_EQ(TRANSITION_EPOCH.load(), epoch);
        t.switch_on();
        TRANSITIONING.store(true);
        abandon(*t.app);
        EXPECT_EQ(TRANSITION_EPOCH.load(), epoch + 1);
        TRANSITIONING.store(false);
    }
    {
        SCOPED_TRACE("an exit during a switch, and no window left afterwards");
        SwitchApp t({});
        t.switch_on();
        t.app->state<update_enforcement::Enforcement>().blocked.store(true);
        TRANSITIONING.store(false);
        auto restored = restore(*t.app);
        ASSERT_TRUE(restored);
        EXPECT_TRUE(SUPPRESS_EXIT.load());
        t.pass(300ms);
        EXPECT_FALSE(TRANSITIONING.load());
        EXPECT_TRUE(t.labels().empty());
        EXPECT_TRUE(SUPPRESS_EXIT.load()) << "no user window: the process is kept alive";
        EXPECT_EQ(t.snapshot().error, "An update is required to continue using Wynd.");
        EXPECT_EQ(t.dialogs(), 0u);
        notify_saved_failure(*t.app);
        EXPECT_EQ(t.dialogs(), 0u) << "no dialog about a saved failure while an update is required";
    }
}

TEST(SkinSwitch, LeavingTheRemoteInterfaceGivesTheDockTileBack) {
    struct Case {
        const char* name;
        std::function<void(SwitchApp&)> leave;
    };
    const std::vector<Case> cases = {
        {"switched off by the page",
         [](SwitchApp& t) {
             auto reply = t.call("experimental_ui", Json{{"enabled", false}}, "main", REMOTE);
             ASSERT_TRUE(reply.contains("ok")) << reply.dump();
         }},
        {"given up by the load watch", [](SwitchApp& t) { abandon(*t.app); }},
    };
    // A PNG of 16 x 16 pixels, one grey.
    const std::vector<std::uint8_t> png = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x98, 0xa0, 0xbd, 0x00, 0x00, 0x00,
        0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x68, 0x40, 0x03, 0x0c, 0x23, 0x5b, 0x00, 0x00, 0x05, 0x0c,
        0x80, 0x01, 0xe3, 0x33, 0x59, 0x8a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchApp t({});
        t.switch_on();
        auto icon = t.call("dock_set_icon", Json(png), "main", REMOTE);
        ASSERT_EQ(icon.dump(), R"({"ok":{"supported":true,"custom":true,"badge":null}})");
        ASSERT_TRUE(t.call("dock_set_badge", Json{{"label", "4"}}, "main", REMOTE).contains("ok"));
        ASSERT_TRUE(t.desktop->dock().icon().has_value());
        c.leave(t);
        t.pass(300ms);
        EXPECT_EQ(t.labels(), std::vector<std::string>{"overlay"});
        EXPECT_EQ(t.desktop->dock().icon(), std::nullopt);
        EXPECT_EQ(t.desktop->dock().badge(), std::nullopt);
        EXPECT_EQ(dock::state()->dump(), R"({"supported":true,"custom":false,"badge":null})");
    }
}

TEST(SkinSwitch, ASlowRuntimeNeverHoldsTheMainThread) {
    SwitchApp t({.scenario = "slow-origins", .manual_clock = false});
    bool fired = false;
    std::atomic<bool> answered{false};
    Json answer;
    const auto start = std::chrono::steady_clock::now();
    queue_main(*t.app, 100ms, [&] { fired = true; });
    std::thread caller([&] {
        answer = t.call("experimental_ui", Json{{"enabled", true}});
        answered.store(true);
    });
    ASSERT_TRUE(t.until([&] { return fired; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the timer waited for the runtime";
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(t.until([&] { return answered.load(); }));
    caller.join();
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
}

TEST(SkinSwitch, TheStartUpLaunchFollowsTheAccountsGrant) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "withheld");
        SwitchApp t({.alpha_ui = granted, .state = State{Skin::lantern, REMOTE, false, std::nullopt}});
        if (auto slot = t.app->state<Experimental>().pending_launch.lock()) **slot = context::read_url(REMOTE);
        apply_release_grant(*t.app);
        // The launch waits for the runtime to confirm the remote origin, a
        // real exchange with the stand-in that the test clock does not
        // drive: the clock moves on only once the switch has marked the
        // interface active, as it does on that confirmation.
        const auto marked_active = [&] {
            auto held = t.app->state<Experimental>().state.lock();
            return held && (*held)->active;
        };
        if (granted) ASSERT_TRUE(t.until(marked_active)) << "the runtime's confirmation never came";
        t.pass(300ms);
        EXPECT_EQ(t.has(MAIN), granted);
        EXPECT_EQ(t.has("overlay"), !granted);
        EXPECT_EQ(t.snapshot().phase, granted ? "active" : "off");
    }
}

TEST(SkinSwitch, TheStartUpLaunchOfAStagedInterface) {
    {
        SCOPED_TRACE("nothing staged: no launch, the saved failure is told");
        SwitchApp t({.state = State{Skin::lantern, REMOTE, false, std::string("it broke")}});
        EXPECT_FALSE(launch(*t.app));
        EXPECT_EQ(t.dialogs(), 1u);
    }
    {
        SCOPED_TRACE("staged beside Lantern's windows: a switch");
        SwitchApp t({});
        if (auto slot = t.app->state<Experimental>().staged_launch.lock()) **slot = context::read_url(REMOTE);
        EXPECT_TRUE(launch(*t.app));
        EXPECT_TRUE(TRANSITIONING.load());
        ASSERT_TRUE(t.until([&] { return current(*t.app) && origin() == REMOTE_ORIGIN; }));
        t.until([&] { return !t.origins_lines().empty(); });
        t.pass(300ms);
        EXPECT_EQ(t.labels(), std::vector<std::string>{"main"});
        EXPECT_EQ(t.snapshot().phase, "active");
    }
    {
        SCOPED_TRACE("staged with no window yet: main opens at once");
        SwitchApp t({});
        for (const auto& label : t.labels()) (void)shell::WebviewWindow(t.app->core(), label).close();
        **t.app->state<Experimental>().current.lock() = true;
        if (auto slot = t.app->state<Experimental>().staged_launch.lock()) **slot = context::read_url(REMOTE);
        EXPECT_TRUE(launch(*t.app));
        EXPECT_FALSE(TRANSITIONING.load());
        EXPECT_EQ(t.labels(), std::vector<std::string>{"main"});
        EXPECT_EQ(origin(), REMOTE_ORIGIN);
        EXPECT_EQ(t.snapshot().phase, "active");
        ASSERT_FALSE(t.origins_lines().empty());
        EXPECT_NE(t.origins_lines().back().find(REMOTE_ORIGIN), std::string::npos);
    }
}

// ---- the remote window ---------------------------------------------------------

TEST(SkinRemoteWindow, TheLoadWatchAbandonsLoadsThatDoNotEndOnTheRemoteOrigin) {
    struct Case {
        const char* name;
        std::function<void(SwitchApp&)> act;
        bool abandoned;
    };
    auto finish = [](std::string url, bool failed = false, bool unreadable = false) {
        return [=](SwitchApp& t) {
            shell::PageLoadEvent event{shell::PageLoadEvent::Phase::finished, url, failed};
            t.desktop->set_url_unreadable("main", unreadable);
            ASSERT_TRUE(t.desktop->page_load("main", event));
        };
    };
    const std::vector<Case> cases = {
        {"a timely finish on the origin", finish(REMOTE), false},
        {"a timely reload", [](SwitchApp& t) {
             ASSERT_TRUE(t.desktop->page_load("main", {shell::PageLoadEvent::Phase::finished, REMOTE}));
             t.pass(10s);
             ASSERT_TRUE(t.desktop->page_load("main", {shell::PageLoadEvent::Phase::started, REMOTE}));
             t.pass(10s);
             ASSERT_TRUE(t.desktop->page_load("main", {shell::PageLoadEvent::Phase::finished, REMOTE}));
         }, false},
        {"another origin", finish("https://sign-in.example/"), true},
        {"a server redirect to another origin is followed, then judged", [](SwitchApp& t) {
             EXPECT_EQ(t.desktop->page_requests_navigation("main", "https://sign-in.example/", true, false), false);
             EXPECT_EQ(t.desktop->page_requests_navigation("main", "https://sign-in.example/", true, true), true);
             ASSERT_TRUE(t.desktop->page_load("main", {shell::PageLoadEvent::Phase::finished, "https://sign-in.example/"}));
             t.app->turn_loop_for(5ms);
             EXPECT_TRUE(TRANSITIONING.load()) << "abandoned at once";
         }, true},
        {"an unreadable address", finish("", false, true), true},
        {"a failed load at the right address", finish(REMOTE, true), true},
        {"never finished", [](SwitchApp&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchApp t({});
        t.desktop->hold_loads("main", true);
        auto reply = t.call("experimental_ui", Json{{"enabled", true}});
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        t.pass(200ms);
        ASSERT_TRUE(t.has(MAIN));
        ASSERT_TRUE(t.desktop->page_load("main", {shell::PageLoadEvent::Phase::started, REMOTE}));
        c.act(t);
        t.pass(15s + 500ms);
        EXPECT_EQ(t.has(MAIN), !c.abandoned);
        EXPECT_EQ(t.has("overlay"), c.abandoned);
        EXPECT_EQ(t.snapshot().phase, c.abandoned ? "failed" : "active");
        EXPECT_EQ(t.dialogs(), c.abandoned ? 1u : 0u);
        if (c.abandoned) EXPECT_EQ(t.snapshot().error, std::string(ABANDONED));
    }
}

TEST(SkinRemoteWindow, TheEscapeMenu) {
    SwitchApp t({});
    t.switch_on();
    // Mid-switch, "Open default UI" does nothing.
    TRANSITIONING.store(true);
    EXPECT_TRUE(on_tray(*t.app, "experimental:restore"));
    t.pass(200ms);
    EXPECT_TRUE(t.has(MAIN));
    TRANSITIONING.store(false);
    EXPECT_FALSE(on_tray(*t.app, "open"));
    EXPECT_TRUE(on_tray(*t.app, "experimental:restore"));
    t.pass(200ms);
    EXPECT_EQ(t.labels(), std::vector<std::string>{"overlay"});

    // An address without a host still labels the menu.
    context::Url hostless = *context::read_url("mailto:someone@example.com");
    ASSERT_TRUE(show_escape_menu(*t.app, hostless));
    auto* item = t.desktop->status_items().item(menu::tray::ID);
    EXPECT_EQ(item->spec.menu->items()[0]->title(), "Zoded UD: ");
    EXPECT_EQ(item->spec.menu->items()[1]->title(), "Open default UI");
    EXPECT_EQ(item->spec.menu->items()[2]->kind(), platform::MenuItemKind::separator);
    EXPECT_EQ(item->spec.menu->items()[3]->id(), "experimental:quit");
    EXPECT_EQ(item->spec.menu->items()[3]->title(), "Quit Wynd");
}

}  // namespace
}  // namespace wynd::skin
