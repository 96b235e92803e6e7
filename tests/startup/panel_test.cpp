#include <gtest/gtest.h>

#include "app/startup_alert/desktop_panel.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "base/clock.hpp"
#include "startup/support/headless_app.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using startup_alert::LaunchProgress;

TEST(LaunchProgress, StaysHiddenForTheFirstFiveSecondsThenSwitchesTitles) {
    base::ManualClock clock;
    int turns = 0;
    {
        LaunchProgress progress(clock, [&](std::chrono::milliseconds d) {
            EXPECT_EQ(d, 1ms);
            ++turns;
        });
        for (auto step : {0ms, 1000ms, 2000ms, 1900ms}) {  // 4.9 s in all
            clock.advance(step);
            progress.update(false);
            progress.update(true);
        }
        EXPECT_FALSE(progress.shown());
        EXPECT_EQ(turns, 0);
        EXPECT_TRUE(startup_alert::panels_on_screen().empty());

        clock.advance(100ms);
        progress.update(false);
        ASSERT_TRUE(progress.shown());
        EXPECT_EQ(progress.panel()->state().title, "Opening Wynd");
        EXPECT_TRUE(progress.panel()->state().label_hidden);
        EXPECT_EQ(turns, 1);

        progress.update(true);
        EXPECT_EQ(progress.panel()->state().title, "Updating Wynd");
        EXPECT_EQ(progress.panel()->state().label, "Preparing your projects for the latest version");
        EXPECT_FALSE(progress.panel()->state().label_hidden);

        const auto shown = startup_alert::panels_shown_total();
        progress.update(true);
        progress.update(false);
        EXPECT_EQ(startup_alert::panels_shown_total(), shown);  // the same panel throughout
        EXPECT_EQ(startup_alert::panels_on_screen().size(), 1u);
        EXPECT_EQ(startup_alert::panels_on_screen()[0].title, "Opening Wynd");
    }
    EXPECT_TRUE(startup_alert::panels_on_screen().empty());  // ordered out with its owner
}

TEST(ParallelPanel, ShowsAtOnceKeepsItsWindowAndDismissesTwiceHarmlessly) {
    startup_alert::update_launch_progress(false);
    const auto* panel = startup_alert::parallel_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->state().title, "Opening Wynd");

    startup_alert::show_update_progress();
    EXPECT_EQ(startup_alert::parallel_panel(), panel);
    EXPECT_EQ(panel->state().title, "Updating Wynd");
    EXPECT_EQ(panel->state().label, "Downloading the latest version");
    EXPECT_FALSE(panel->state().label_hidden);

    startup_alert::dismiss_launch_progress();
    startup_alert::dismiss_launch_progress();
    EXPECT_EQ(startup_alert::parallel_panel(), nullptr);
    EXPECT_TRUE(startup_alert::panels_on_screen().empty());

    // A fresh panel starts from the initial texts before its own change.
    startup_alert::update_launch_progress(true);
    EXPECT_EQ(startup_alert::parallel_panel()->state().label, "Preparing your projects for the latest version");
    EXPECT_EQ(startup_alert::parallel_panel()->state().title, "Updating Wynd");
    startup_alert::dismiss_launch_progress();
}

// The headless desktop draws no panel: over it the launch panel keeps its
// texts alone, before and after the application goes away.
TEST(DesktopPanels, HeadlessDesktopKeepsTheTextsOnly) {
    {
        testing::StartupApp app;
        EXPECT_EQ(app.handle().backend().dialog_system().show_progress_panel({"Opening Wynd", "", true}), nullptr);
        startup_alert::use_desktop_panels(app.handle());
        auto panel = startup_alert::LaunchPanel::show();
        panel.show_download();
        ASSERT_EQ(startup_alert::panels_on_screen().size(), 1u);
        EXPECT_EQ(startup_alert::panels_on_screen()[0].label, "Downloading the latest version");
    }
    {
        auto panel = startup_alert::LaunchPanel::show();
        EXPECT_EQ(startup_alert::panels_on_screen().size(), 1u);
    }
    EXPECT_TRUE(startup_alert::panels_on_screen().empty());
    startup_alert::set_panel_view_factory({});
}

}  // namespace
}  // namespace wynd
