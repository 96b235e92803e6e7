// The responsiveness monitor against the headless desktop on a clock of our
// own: the probe "1" evaluated in the main window, a page that hangs, one
// that recovers, a content process that dies, and the sheets they bring.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/headless_app.hpp"
#include "common/stderr_capture.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "overlay/displays/displays.hpp"
#include "shell/app.hpp"

namespace wynd::wynd_window {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view STOPPED_RESPONDING = "Wynd\u2019s window stopped responding";

struct HealthMonitor : ::testing::Test, testing::HeadlessApp {
    base::ManualClock clock;
    int loads = 0;  // page loads started in `window`
    std::optional<testing::StderrCapture> quiet;  // what the monitor prints is not read

    void SetUp() override {
        base::set_default_clock(&clock);
        // The passes are run by the test itself, never by the monitor thread.
        health::STARTED.store(true);
        health::STOPPED.store(false);
        FIRST_SHOWN.store(false);
        skin::TRANSITIONING.store(false);
        start_app(shell::Builder().on_page_load(
            [this](shell::AppHandle&, const std::string& label, const shell::PageLoadEvent& event) {
                if (label == "window" && event.phase == shell::PageLoadEvent::Phase::started) ++loads;
            }));
        platform::Screen screen;
        screen.number = 1;
        screen.frame = screen.visible_frame = {0, 0, 1440, 900};
        desktop->screens().set({screen});
        app->manage<displays::Displays>();
        quiet.emplace();
        ASSERT_TRUE(show(*app, false));
        settle();
        loads = 0;
    }
    void TearDown() override {
        health::prepare_shutdown(*app);
        settle();
        quiet.reset();
        base::set_default_clock(nullptr);
    }

    void settle() { app->turn_loop_for(1ms); }
    // One monitor pass after `wait`.
    void pass(std::chrono::seconds wait = 5s) {
        clock.advance(wait);
        health::run_tick(*app);
        settle();
    }
    int probes() {
        int n = 0;
        const auto webview = desktop->webview("window");
        for (const auto& e : webview->evaluations) n += e.contains("evaluate") && e["evaluate"] == "1";
        return n;
    }
    std::vector<headless::SheetState> sheets() { return desktop->sheets(); }
};

TEST_F(HealthMonitor, AHungPageBringsOneSheetAndAQuickAnswerTakesItDown) {
    // Probes wait 10 s after the first show; an answered probe is forgotten,
    // so each pass asks again.
    pass(9s);
    EXPECT_EQ(probes(), 0);
    pass(1s);
    pass();
    EXPECT_EQ(probes(), 2);
    EXPECT_TRUE(sheets().empty());

    ASSERT_TRUE(desktop->set_scripts_hang("window", true));
    pass();
    EXPECT_EQ(probes(), 3);
    pass();
    pass();
    EXPECT_TRUE(sheets().empty()) << "overdue only 15 s after it was sent";
    pass();
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0].request.message, STOPPED_RESPONDING);
    EXPECT_EQ(sheets()[0].request.detail, "Reload the window, or restart Wynd if it stays unresponsive.");
    EXPECT_EQ(sheets()[0].request.buttons, (std::vector<std::string>{"Reload window", "Restart Wynd", "Keep waiting"}));
    pass();
    EXPECT_EQ(sheets().size(), 1u);
    EXPECT_EQ(probes(), 3) << "no new probe while the old one is out";

    // Keep waiting (Escape): the hung page is probed again, but no sheet
    // comes for 60 s.
    ASSERT_TRUE(desktop->answer_sheet("window", 2));
    settle();
    EXPECT_TRUE(sheets().empty());
    for (int i = 0; i < 11; ++i) pass();
    EXPECT_TRUE(sheets().empty());
    EXPECT_EQ(probes(), 4);
    pass();
    ASSERT_EQ(sheets().size(), 1u);

    // The page recovers: the old probes' late answers leave the sheet; the
    // next probe answers at once and takes it down.
    ASSERT_TRUE(desktop->set_scripts_hang("window", false));
    settle();
    EXPECT_EQ(sheets().size(), 1u);
    pass();
    EXPECT_EQ(probes(), 5);
    settle();
    EXPECT_TRUE(sheets().empty());
    EXPECT_EQ(loads, 0);
}

TEST_F(HealthMonitor, ADeadContentProcessReloadsThenASecondDeathWithin30sBringsTheSheet) {
    ASSERT_TRUE(desktop->set_scripts_hang("window", true));
    pass(10s);
    ASSERT_EQ(probes(), 1);
    ASSERT_TRUE(desktop->end_content_process("window"));
    settle();
    EXPECT_EQ(loads, 1) << "reloaded";
    EXPECT_TRUE(sheets().empty());

    // Probes wait 10 s after the reload; the next death is 20 s after it.
    pass();
    EXPECT_EQ(probes(), 1);
    pass();
    pass();
    ASSERT_EQ(probes(), 2);
    ASSERT_TRUE(desktop->end_content_process("window"));
    settle();
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0].request.message, STOPPED_RESPONDING);

    // "Reload window" reloads.
    ASSERT_TRUE(desktop->answer_sheet("window", 0));
    settle();
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(sheets().empty());

    // A death 30 s after the last automatic reload reloads again (the
    // reload the sheet asked for does not count).
    for (int i = 0; i < 3; ++i) pass();
    ASSERT_EQ(probes(), 3);
    ASSERT_TRUE(desktop->end_content_process("window"));
    settle();
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(HealthMonitor, ShutdownEndsTheSheetAndNoPassRunsAfterIt) {
    ASSERT_TRUE(desktop->set_scripts_hang("window", true));
    pass(10s);
    for (int i = 0; i < 3; ++i) pass();
    ASSERT_EQ(sheets().size(), 1u);
    health::prepare_shutdown(*app);
    settle();
    EXPECT_TRUE(sheets().empty());
    const int asked = probes();
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(probes(), asked);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(HealthMonitor, AReportedDisplayFailureBringsItsSheetAndNotNowHoldsIt60s) {
    health::report_display_failure(*app);
    settle();
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0].request.message, "Wynd\u2019s window couldn\u2019t be displayed");
    EXPECT_EQ(sheets()[0].request.buttons, (std::vector<std::string>{"Restart Wynd", "Reload window", "Not now"}));
    ASSERT_TRUE(desktop->answer_sheet("window", 2));
    settle();
    health::report_display_failure(*app);
    settle();
    EXPECT_TRUE(sheets().empty());
    for (int i = 0; i < 11; ++i) pass();
    EXPECT_TRUE(sheets().empty());
    pass();
    EXPECT_EQ(sheets().size(), 1u) << "the pending failure comes back at the first pass after 60 s";
}

}  // namespace
}  // namespace wynd::wynd_window
