// The setup step and the boot's completion inside this process, on the
// headless backend: the blocking path taken for a cached policy that blocks
// this version, the parallel boot's settling with its deferred first-window
// steps and its start-up error replayed to pages that load later, and an
// exit request that arrives while setup turns the loop itself.

#include <gtest/gtest.h>

#include <fstream>

#include "app/startup_alert/launch_panel.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "base/base64.hpp"
#include "common/minisign.hpp"
#include "context/updater_settings.hpp"
#include "interface/links/links.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "interface/skin/switcher.hpp"
#include "main/startup/parallel_boot.hpp"
#include "main/startup/quit_restart.hpp"
#include "main/startup/run_events.hpp"
#include "main/startup/setup.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/boot_state.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "startup/support/headless_app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include <wynd/build_settings.hpp>

namespace wynd {
namespace {

using namespace std::chrono_literals;
using Phases = std::vector<std::string>;

constexpr const char* kUpdateRequired = "An update is required to continue using Wynd.";

// ---- blocking path for a blocking cached policy ------------------------------

// Policies signed at test time with a key pair of the test's own; setup
// verifies them with the real verifier against that pair's public key.
std::string policy_text(const std::string& minimum) {
    return R"({"schemaVersion":1,"channel":"stable","revision":3,"minimumVersion":)" + minimum + "}";
}

class BlockedSetup : public ::testing::Test {
protected:
    void SetUp() override {
        context::set_verification_key_for_testing(keys.settings_key());
        const auto config = app.dir() / "config" / app.handle().bundle_identifier();
        testing::write_file(config / "update-policy-stable.json", keys.envelope(policy_text("\"999.0.0\"")));
    }
    void TearDown() override { context::set_verification_key_for_testing(std::nullopt); }

    testing::MinisignPair keys;
    testing::StartupApp app;
    testing::AppStderr stderr_lines;
};

TEST_F(BlockedSetup, FailsTheBootAtOnceAndEndsInTheRecoveryWindow) {
    const auto panels_before = startup_alert::panels_shown_total();
    auto handle = app.handle();
    ASSERT_TRUE(setup_app(handle));
    app.turn();

    EXPECT_TRUE(update_enforcement::is_blocked(handle));
    // The runtime was refused before it started: no spawn, no panel, no
    // pre-created main window and no `webviews_spawned`.
    EXPECT_EQ(stderr_lines.phases(), (Phases{"setup_start", "sidecar_failed"})) << stderr_lines.text();
    EXPECT_EQ(startup_alert::panels_shown_total(), panels_before);
    EXPECT_FALSE(app.window("window").has_value());
    auto& desktop = handle.state<Desktop>();
    {
        auto slot = desktop.host.lock();
        ASSERT_TRUE(slot);
        EXPECT_FALSE(**slot);
    }
    // Every page learns why.
    const std::string script = skin::default_script(handle);
    EXPECT_NE(script.find("window.__WYND_STARTUP_ERROR__=\"" + std::string(kUpdateRequired) + "\";"), std::string::npos)
        << script.substr(0, 400);
    EXPECT_EQ(script.find("__WYND_CONNECTION__="), std::string::npos);

    const auto recovery = app.window("update-recovery");
    ASSERT_TRUE(recovery.has_value());
    EXPECT_TRUE(recovery->visible);
    // Every other window is gone, not merely hidden.
    std::vector<std::string> labels;
    for (const auto& window : app.desktop().windows()) labels.push_back(window.label);
    EXPECT_EQ(labels, std::vector<std::string>{"update-recovery"});
}

TEST_F(BlockedSetup, AnUnverifiedOrMissingCacheNeverBlocks) {
    const std::string blocking = keys.envelope(policy_text("\"999.0.0\""));
    auto tampered = nlohmann::ordered_json::parse(blocking);
    tampered["payload"] = base::base64_encode(policy_text("\"998.0.0\""));
    const testing::MinisignPair other;
    struct Case {
        std::string name;
        std::optional<std::string> cache;
        std::string line;
    } cases[] = {
        {"payload changed after signing", tampered.dump(),
         "Wynd policy cache rejected: The signature does not match the data.\n"},
        {"signed by another key", other.envelope(policy_text("\"999.0.0\"")),
         "Wynd policy cache rejected: The signature was made with key "},
        {"missing cache", std::nullopt, "Wynd policy cache unavailable: No such file or directory\n"},
        {"policy admits this version", keys.envelope(policy_text("null"), /*legacy=*/true), ""},
        {"minimum is this version", keys.envelope(policy_text("\"" WYND_VERSION "\"")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::StartupApp fresh;
        testing::AppStderr lines;
        const auto cache = fresh.dir() / "config" / fresh.handle().bundle_identifier() / "update-policy-stable.json";
        if (c.cache) testing::write_file(cache, *c.cache);
        auto handle = fresh.handle();
        ASSERT_TRUE(setup_app(handle));
        fresh.turn();
        EXPECT_FALSE(update_enforcement::is_blocked(handle));
        if (c.line.empty()) {
            EXPECT_EQ(lines.text().find("Wynd policy cache"), std::string::npos) << lines.text();
        } else {
            EXPECT_NE(lines.text().find(c.line), std::string::npos) << lines.text();
        }
        EXPECT_FALSE(fresh.window("update-recovery").has_value());
        // Not blocked, the interface services go on to the main window.
        EXPECT_NE(lines.text().find("[wynd:boot] webviews_spawned"), std::string::npos) << lines.text();
    }
}

// ---- the parallel boot's completion -------------------------------------------

// The states of the parallel path after setup returned: Desktop starting,
// the interface services installed with the empty prefix, the waiter still
// waiting. The test then plays the waiter's part.
void prepare_parallel_boot(testing::StartupApp& app) {
    auto h = app.handle();
    h.manage<update_enforcement::Enforcement>();
    h.manage<Restart>();
    h.manage<Lifecycle>(app_lifecycle());
    h.manage<links::Links>();
    h.manage<notifications::Notifications>();
    h.manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting()));
    ASSERT_TRUE(install_ui_services(h, lantern_script(h, "")));
    app.turn();
}

class ParallelBootCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepare_parallel_boot(app));
        (void)app.evaluations("window");
    }

    Desktop& desktop() { return app.handle().state<Desktop>(); }
    BootRecord record() {
        auto held = desktop().boot.lock();
        return held ? **held : BootRecord{};
    }

    testing::StartupApp app;
    testing::AppStderr stderr_lines;
};

TEST_F(ParallelBootCompletion, AFailedBootRunsTheDeferredStepsOnceAndReplaysTheErrorToLaterPages) {
    auto h = app.handle();
    const std::string failure = "Wynd's runtime stopped while starting. Its log is at /tmp/runtime.log.";

    // Asked for while the runtime starts: nothing acts yet.
    EXPECT_TRUE(defer_window_show(h, false));
    EXPECT_TRUE(defer_window_show(h, true));
    EXPECT_TRUE(defer_window_show(h, false));  // never downgrades the focused show
    activate_app(h);
    EXPECT_TRUE(has_deferred_activate_app(h));
    app.turn();
    // The interface services built the hidden main window and the overlay
    // frame; neither is shown while the runtime starts.
    ASSERT_TRUE(app.window("window").has_value());
    EXPECT_FALSE(app.window("window")->visible);
    ASSERT_TRUE(app.window("overlay").has_value());
    EXPECT_FALSE(app.window("overlay")->visible);
    EXPECT_EQ(app.evaluations("overlay").find("wynd:return-to-app"), std::string::npos);

    finish_parallel_boot(h, base::fail(failure), false);
    app.turn();

    // The failure is logged, then the deferred show runs: `window_shown`
    // follows it (logged only by the first show in the process).
    auto phases = stderr_lines.phases();
    if (!phases.empty() && phases.back() == "window_shown") phases.pop_back();
    EXPECT_EQ(phases, (Phases{"webviews_spawned", "sidecar_failed"})) << stderr_lines.text();
    EXPECT_EQ(record().startup_error, failure);
    EXPECT_FALSE(record().starting);
    // The interface launched (the existing overlay frame was shown), then
    // [ActivateApp, ShowWindow(focus)]: the activation reached the overlay
    // and the main window ends up focused.
    ASSERT_TRUE(app.window("overlay").has_value());
    EXPECT_TRUE(app.window("overlay")->visible);
    const std::string overlay = app.evaluations("overlay");
    EXPECT_NE(overlay.find("wynd:visibility"), std::string::npos) << overlay;
    EXPECT_EQ(testing::occurrences(overlay, "wynd:startup-error"), 1u) << overlay;
    EXPECT_EQ(testing::occurrences(overlay, "wynd:return-to-app"), 1u) << overlay;
    ASSERT_TRUE(app.window("window").has_value());
    EXPECT_TRUE(app.window("window")->visible);
    EXPECT_TRUE(app.window("window")->focused);
    // Pages that existed got the failure at once; the script of later pages
    // carries it from the start.
    const std::string window = app.evaluations("window");
    EXPECT_NE(window.find("wynd:startup-error"), std::string::npos) << window;
    EXPECT_NE(skin::default_script(h).find("__WYND_STARTUP_ERROR__="), std::string::npos);

    // Settled: the steps are not replayed, and new requests act at once.
    EXPECT_FALSE(defer_window_show(h, true));
    EXPECT_FALSE(defer_overlay_focus(h));
    EXPECT_FALSE(has_deferred_activate_app(h));

    // A page that finishes loading after the boot settled is told again; a
    // page of another label is not, and nothing else is replayed.
    ASSERT_TRUE(app.desktop().hide_window("window"));
    ASSERT_TRUE(app.desktop().navigate("window", h.page_url("/window.html")));
    shell::WindowConfig other;
    other.label = "notes";
    other.url = h.page_url("/blank.html");
    ASSERT_TRUE(h.create_window(std::move(other)));
    app.turn();
    const auto reloaded = app.desktop().take_evaluations("window");
    ASSERT_EQ(reloaded.size(), 1u) << shell::Json(reloaded).dump();
    EXPECT_EQ(reloaded[0].value("script", ""), startup_error_eval(failure).value());
    EXPECT_NE(reloaded[0].value("script", "").find(shell::Json(failure).dump()), std::string::npos);
    EXPECT_EQ(app.evaluations("notes").find("wynd:startup-error"), std::string::npos);
    EXPECT_FALSE(app.window("window")->visible);
    EXPECT_EQ(app.evaluations("overlay").find("wynd:return-to-app"), std::string::npos);
}

TEST_F(ParallelBootCompletion, DeferredStepsFollowTheFramesVisibility) {
    auto h = app.handle();
    // An activation makes the frames visible at once; hiding them again
    // forgets it (and an overlay focus) before the boot settles.
    activate_app(h);
    EXPECT_TRUE(defer_overlay_focus(h));
    EXPECT_TRUE(defer_window_show(h, false));
    cancel_deferred_overlay_activation(h);
    EXPECT_FALSE(has_deferred_activate_app(h));
    startup_alert::update_launch_progress(false);  // the waiter's panel, after 5 s

    finish_parallel_boot(h, base::fail("failed"), true);
    app.turn();
    EXPECT_EQ(startup_alert::parallel_panel(), nullptr) << "the panel outlived the boot";
    // [ShowWindow(no focus)] alone.
    EXPECT_EQ(app.evaluations("overlay").find("wynd:return-to-app"), std::string::npos);
    ASSERT_TRUE(app.window("window").has_value());
    EXPECT_TRUE(app.window("window")->visible);
    EXPECT_FALSE(app.window("window")->focused);
}

TEST_F(ParallelBootCompletion, AQuitOrABlockBeforeTheResultDropsItWithoutLaunching) {
    struct Case {
        std::string name;
        std::function<void(Desktop&, update_enforcement::Enforcement&)> set;
    } cases[] = {
        {"quit asked", [](Desktop& d, auto&) { d.quit_requested = true; }},
        {"restarting", [](Desktop& d, auto&) { d.restarting = true; }},
        {"exited", [](Desktop& d, auto&) { d.exited = true; }},
        {"blocked", [](Desktop&, update_enforcement::Enforcement& e) { e.blocked = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::StartupApp fresh;
        testing::AppStderr lines;
        ASSERT_NO_FATAL_FAILURE(prepare_parallel_boot(fresh));
        auto h = fresh.handle();
        (void)fresh.evaluations("overlay");
        auto& state = h.state<Desktop>();
        EXPECT_TRUE(defer_window_show(h, true));
        c.set(state, h.state<update_enforcement::Enforcement>());
        startup_alert::update_launch_progress(false);

        finish_parallel_boot(h, base::fail("failed"), true);
        fresh.turn();
        EXPECT_EQ(startup_alert::parallel_panel(), nullptr) << "the panel outlived the boot";
        {
            auto record = state.boot.lock();
            ASSERT_TRUE(record);
            EXPECT_FALSE((*record)->starting);
            EXPECT_FALSE((*record)->window_show_deferred.has_value());
            EXPECT_FALSE((*record)->startup_error.has_value());  // later pages are not told either
        }
        // Nothing launched: the overlay frame the interface services built
        // stays hidden and its page hears nothing, the main window is not
        // shown, and the dropped result is not even logged as a failure.
        ASSERT_TRUE(fresh.window("overlay").has_value());
        EXPECT_FALSE(fresh.window("overlay")->visible);
        const std::string overlay = fresh.evaluations("overlay");
        EXPECT_EQ(overlay, "[]");
        if (auto window = fresh.window("window")) EXPECT_FALSE(window->visible);
        EXPECT_EQ(lines.phases(), Phases{"webviews_spawned"}) << lines.text();
    }
}

// ---- an exit request while setup turns the loop -----------------------------

TEST(HeldExitRequest, ArrivingDuringSetupIsDeliveredOnceSetupReturnedAndQuitsInOrder) {
    testing::StartupApp app;
    testing::AppStderr lines;
    std::vector<bool> requests;  // whether each exit request the handler saw was prevented
    bool setup_finished = false;
    app.on_setup([&](shell::AppHandle& h) -> Status {
        // The user quits while setup waits for the runtime and turns the
        // loop (as the blocking boot does once its panel is up).
        app.desktop().request_quit();
        h.turn_loop_for(50ms);
        EXPECT_EQ(requests, std::vector<bool>{true}) << "the request reached nobody, or ended the loop";
        auto status = setup_app(h);
        setup_finished = true;
        return status;
    });
    const int code = app.app().run([&](shell::AppHandle& h, const shell::RunEvent& event) {
        on_run_event(h, event);
        if (const auto* exit = std::get_if<shell::ExitRequested>(&event)) requests.push_back(exit->is_prevented());
    });
    EXPECT_TRUE(setup_finished);
    EXPECT_EQ(code, 0);
    // Held, delivered again after setup (prevented: the orderly quit starts),
    // then the quit's own request, which passes.
    EXPECT_EQ(requests, (std::vector<bool>{true, true, false})) << lines.text();
    auto& desktop = app.handle().state<Desktop>();
    EXPECT_TRUE(desktop.quit_requested);
    EXPECT_TRUE(desktop.exited);
}

}  // namespace
}  // namespace wynd
