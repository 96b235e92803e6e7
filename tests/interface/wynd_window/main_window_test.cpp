// The main window on the headless desktop: its size for the primary screen,
// how it is built, shown, focused, hidden and closed, and who may open it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/relaunch/pending_focus.hpp"
#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/stderr_capture.hpp"
#include "interface/acknowledgements/shown.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "overlay/displays/displays.hpp"
#include "runtime/desktop.hpp"
#include "runtime/refusal.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/copy.hpp"

namespace wynd::wynd_window {
namespace {

platform::Screen screen(double width, double height, double scale = 1) {
    platform::Screen s;
    s.number = 1;
    s.frame = s.visible_frame = {0, 0, width, height};
    s.scale = scale;
    return s;
}

struct MainWindow : ::testing::Test, testing::HeadlessApp {
    std::optional<testing::StderrCapture> stderr_capture;

    void SetUp() override {
        start_app();
        desktop->screens().set({screen(1440, 900)});
        app->manage<displays::Displays>();
        **app->state<displays::Displays>().script.lock() = "/*shared*/";
        FIRST_SHOWN.store(false);
        relaunch::PENDING_FOCUS.store(false);
        acknowledgements::SHOWN.store(false);
        skin::TRANSITIONING.store(false);
        stderr_capture.emplace();
    }
    void TearDown() override {
        stderr_capture.reset();
        health::STOPPED.store(true);
    }

    void open_frame(const char* label) {
        shell::WindowConfig config;
        config.label = label;
        config.url = app->page_url("/overlay.html");
        config.visible = false;
        ASSERT_TRUE(app->create_window(config));
    }
    std::vector<std::string> scripts(const char* label) {
        std::vector<std::string> out;
        for (const auto& e : desktop->take_evaluations(label))
            if (e.contains("script")) out.push_back(e["script"].get<std::string>());
        return out;
    }
    int boot_lines() {
        int n = 0;
        for (const auto& line : stderr_capture->lines()) n += line.find("window_shown") != std::string::npos;
        return n;
    }
};

TEST(WindowSize, FollowsThePrimaryScreen) {
    struct Case {
        std::vector<platform::Screen> screens;
        WindowSize size;
    };
    const std::vector<Case> cases = {
        {{screen(1280, 800)}, {1200, 720, 1200, 600}},
        {{screen(1440, 900)}, {1296, 810, 1200, 600}},
        {{screen(2560, 1440, 2)}, {1440, 900, 1200, 600}},
        {{screen(1024, 640)}, {1024, 600, 1024, 600}},
        {{}, {1440, 900, 1200, 600}},
    };
    for (const auto& c : cases) EXPECT_EQ(window_size(c.screens), c.size);
}

TEST_F(MainWindow, BuildsHiddenCentredWithItsScriptAndSize) {
    desktop->screens().set({screen(1280, 800)});
    ASSERT_TRUE(precreate(*app));
    auto window = desktop->window("window").value();
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.title, "Wynd");
    EXPECT_EQ(window.frame.width, 1200);
    EXPECT_EQ(window.frame.height, 720);
    ASSERT_TRUE(window.min_size);
    EXPECT_EQ(window.min_size->width, 1200);
    EXPECT_EQ(window.min_size->height, 600);
    EXPECT_TRUE(window.centered);
    EXPECT_TRUE(window.persistent_data);
    // Opaque #1E1E21 unless the frames use native glass.
    if (window.transparent) EXPECT_FALSE(window.background);
    else EXPECT_EQ(window.background, 0x1E1E21u);
    auto webview = desktop->webview("window").value();
    EXPECT_EQ(webview.url, "wynd-page://localhost/window.html");
    const auto& script = webview.init_scripts.back();
    EXPECT_EQ(script.rfind("/*shared*/", 0), 0u);
    EXPECT_NE(script.find("window.__WYND_MARLO_PANE__="), std::string::npos);
    EXPECT_NE(script.find(std::string("window.__WYND_RENDER_FRAME__={identity:") + std::string(IDENTITY_JSON) + ","),
              std::string::npos);
    EXPECT_LT(script.find("__WYND_MARLO_PANE__"), script.find("__WYND_RENDER_FRAME__"));
}

TEST_F(MainWindow, APoisonedDisplayLockFailsTheBuild) {
    try {
        auto held = app->state<displays::Displays>().script.lock();
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(build(*app).error(), "Display registry unavailable");
    EXPECT_EQ(show(*app, true).error(), "Display registry unavailable");
    EXPECT_FALSE(desktop->window("window"));
}

TEST_F(MainWindow, ShowFocusAndHide) {
    struct Case {
        std::string name;
        bool exists, visible, minimized, focus, pending;
        bool shown, focused, shown_event;
    };
    const std::vector<Case> cases = {
        {"never built, focus", false, false, false, true, false, true, true, true},
        {"never built, no focus", false, false, false, false, false, true, false, true},
        {"hidden, pending focus", true, false, false, false, true, true, true, true},
        {"visible: nothing", true, true, false, true, false, true, false, false},
        {"visible, pending focus stays", true, true, false, false, true, true, false, false},
        {"minimized and visible: unminimized, focused only when asked", true, true, true, false, false, true, false,
         false},
        {"minimized and visible, focus", true, true, true, true, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (auto w = app->get_webview_window("window")) ASSERT_TRUE(w->close());
        if (c.exists) {
            ASSERT_TRUE(build(*app));
            if (c.visible) ASSERT_TRUE(app->get_webview_window("window")->show());
            if (c.minimized) {
                ASSERT_TRUE(desktop->set_window_minimized("window", true));
                app->turn_loop_for(std::chrono::milliseconds(1));
                ASSERT_TRUE(desktop->window("window")->minimized);
            }
            ASSERT_TRUE(desktop->user_focus("window", false));
            (void)desktop->take_evaluations("window");
        }
        relaunch::PENDING_FOCUS.store(c.pending);
        ASSERT_TRUE(show(*app, c.focus));
        auto window = desktop->window("window").value();
        EXPECT_EQ(window.visible, c.shown);
        EXPECT_FALSE(window.minimized);
        EXPECT_EQ(window.focused, c.focused);
        auto evaluated = scripts("window");
        EXPECT_EQ(std::count(evaluated.begin(), evaluated.end(),
                             "window.dispatchEvent(new Event('wynd:marlo-window-shown'));"),
                  c.shown_event ? 1 : 0);
        // A visible window keeps the pending focus for whoever brings the
        // application forward next.
        EXPECT_EQ(relaunch::PENDING_FOCUS.load(), c.pending && c.visible && !c.minimized);
    }
    EXPECT_EQ(boot_lines(), 1);

    // Focus focuses a visible window with its own request; hide hides it.
    ASSERT_TRUE(desktop->user_focus("window", false));
    ASSERT_TRUE(focus(*app));
    EXPECT_TRUE(desktop->window("window")->focused);
    ASSERT_TRUE(hide(*app));
    EXPECT_FALSE(desktop->window("window")->visible);
}

TEST_F(MainWindow, ShowAndFocusWhileRefusedWithZodedUdCurrentOrDuringStartUp) {
    // The refusal is the process's for good once recorded: a history copy
    // open makes it not held. Left so at the end.
    newer_store::record(newer_store::Refusal{std::nullopt, "/projects", std::nullopt, "9.0"});
    app->manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
        "/nonexistent/experimental-ui.json", skin::State{skin::Skin::custom, "", true, std::nullopt}, "",
        std::nullopt));
    app->manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting()));
    struct Case {
        std::string name;
        bool refused, zoded, starting;
        std::string show_error, focus_error;  // empty: succeeds
        bool shown_by_show, shown_by_focus;
        std::optional<bool> deferred;  // the focus flag of a deferred show after focus
    };
    const std::vector<Case> cases = {
        {"nothing in the way", false, false, false, "", "", true, true, std::nullopt},
        {"refusal held: nothing", true, false, false, "", "", false, false, std::nullopt},
        {"refusal held with Zoded UD current: nothing, no refusal", true, true, false, "", "", false, false,
         std::nullopt},
        {"Zoded UD current: show shows, focus refuses", false, true, false, "", "Lantern is not active", true, false,
         std::nullopt},
        {"start-up: focus waits for the boot", false, false, true, "", "", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newer_store::COPY.store(!c.refused);
        **app->state<skin::Experimental>().current.lock() = c.zoded;
        {
            auto boot = app->state<Desktop>().boot.lock();
            (*boot)->starting = c.starting;
            (*boot)->window_show_deferred.reset();
        }
        for (int step = 0; step < 2; ++step) {
            if (auto w = app->get_webview_window("window")) ASSERT_TRUE(w->close());
            (void)scripts("window");
            auto done = step == 0 ? show(*app, true) : focus(*app);
            const std::string& error = step == 0 ? c.show_error : c.focus_error;
            if (error.empty()) EXPECT_TRUE(done) << done.error();
            else EXPECT_EQ(done ? std::string() : done.error(), error);
            const bool shown = step == 0 ? c.shown_by_show : c.shown_by_focus;
            auto window = desktop->window("window");
            EXPECT_EQ(window && window->visible, shown) << (step == 0 ? "show" : "focus");
            auto evaluated = scripts("window");
            EXPECT_EQ(std::count(evaluated.begin(), evaluated.end(),
                                 "window.dispatchEvent(new Event('wynd:marlo-window-shown'));"),
                      shown ? 1 : 0);
        }
        EXPECT_EQ((*app->state<Desktop>().boot.lock())->window_show_deferred, c.deferred);
    }
    newer_store::COPY.store(true);
}

TEST_F(MainWindow, CloseClosesTheAcknowledgementsFirstThenHidesAndTellsTheLeader) {
    open_frame("main");
    open_frame("overlay");
    ASSERT_TRUE(show(*app, false));
    (void)scripts("window");
    acknowledgements::SHOWN.store(true);
    close_requested(*app);
    EXPECT_TRUE(desktop->window("window")->visible);
    EXPECT_EQ(scripts("window"),
              std::vector<std::string>{"window.dispatchEvent(new Event('wynd:acknowledgements-close'));"});
    EXPECT_TRUE(scripts("overlay").empty());

    close_requested(*app);
    EXPECT_FALSE(desktop->window("window")->visible);
    EXPECT_EQ(scripts("overlay"), std::vector<std::string>{"window.dispatchEvent(new Event('wynd:window-close'));"});
    EXPECT_TRUE(scripts("main").empty());

    ASSERT_TRUE(app->get_webview_window("overlay")->close());
    close_requested(*app);
    EXPECT_EQ(scripts("main"), std::vector<std::string>{"window.dispatchEvent(new Event('wynd:window-close'));"});
}

TEST_F(MainWindow, OpeningIsForTheLeaderAndWaitsForTheBoot) {
    EXPECT_EQ(window_set_open(*app, "window", true, std::nullopt).error(),
              "Only the current leader can open or close Window");
    skin::TRANSITIONING.store(true);
    EXPECT_EQ(window_set_open(*app, "overlay", true, std::nullopt).error(), "Lantern is not active");
    EXPECT_EQ(focus(*app).error(), "Lantern is not active");
    skin::TRANSITIONING.store(false);

    // During start-up an open is recorded (with focus unless told not to)
    // and a close cancels it; nothing is shown.
    desktop->screens().set({screen(1440, 900)});
    auto listed = displays::macos::displays(*app).value();
    **app->state<displays::Displays>().registry.lock() = displays::registry::Registry{}.update(listed);
    app->manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting()));
    auto deferred = [&] { return (*app->state<Desktop>().boot.lock())->window_show_deferred; };
    open_frame("overlay");
    ASSERT_TRUE(window_set_open(*app, "overlay", true, false));
    EXPECT_EQ(deferred(), std::optional<bool>(false));
    ASSERT_TRUE(window_set_open(*app, "overlay", true, std::nullopt));
    EXPECT_EQ(deferred(), std::optional<bool>(true));
    EXPECT_FALSE(desktop->window("window"));
    ASSERT_TRUE(window_set_open(*app, "overlay", false, std::nullopt));
    EXPECT_EQ(deferred(), std::nullopt);
}

}  // namespace
}  // namespace wynd::wynd_window
