// Quit and restart on a headless application, with the flags of Desktop set
// the way racing threads would leave them.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/headless_app.hpp"
#include "main/restart_hooks.hpp"
#include "main/startup/quit_restart.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;

class QuitRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(harness.start_app());
        auto state = Desktop::create(std::nullopt);
        ASSERT_TRUE(state);
        handle().manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*state)));
        handle().manage<Restart>();
        handle().manage<Lifecycle>(app_lifecycle());
    }

    shell::AppHandle handle() { return *harness.app; }
    Desktop& desktop() { return handle().state<Desktop>(); }
    Restart& restart() { return handle().state<Restart>(); }

    // Waits in real time until `done` holds.
    static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    testing::HeadlessApp harness;
};

TEST_F(QuitRestart, ScheduleRestartRefusalsInTheirOrder) {
    handle().manage<update_enforcement::Enforcement>();
    auto& enforcement = handle().state<update_enforcement::Enforcement>();

    enforcement.blocked = true;
    EXPECT_EQ(schedule_restart(handle()).error(), "An update is required to continue using Wynd.");
    enforcement.blocked = false;

    desktop().preparing = true;  // an installation owns the runtime
    EXPECT_EQ(schedule_restart(handle()).error(), "Wynd is already preparing to quit or update.");
    EXPECT_FALSE(restart().scheduled);
    desktop().preparing = false;

    // No runtime host yet: refused, and nothing is left owned.
    EXPECT_EQ(schedule_restart(handle()).error(), "Cannot reach the runtime.");
    EXPECT_FALSE(restart().scheduled);
    EXPECT_FALSE(desktop().preparing);

    // Already scheduled: answered again without touching anything.
    restart().scheduled = true;
    EXPECT_EQ(*schedule_restart(handle()), shell::Json({{"scheduled", true}}));
}

// The 100 ms steps of a quit or recovery restart that waits for `busy` run on
// a manual clock: the test sees each step begin and moves time itself.
class BusyWait : public QuitRestart {
protected:
    void SetUp() override {
        QuitRestart::SetUp();
        base::set_default_clock(&clock);
    }
    void TearDown() override { base::set_default_clock(nullptr); }

    // Lets the waiter take its next step: waits until it sleeps, then moves
    // time on by one step. Answers the number of waits begun before.
    std::uint64_t step() {
        clock.await_waiters(1);
        const auto begun = clock.waits_begun();
        clock.advance(100ms);
        return begun;
    }
    // After a step: true once the waiter began another wait, false when it
    // ended (`ended` holds) instead.
    bool waits_again(std::uint64_t begun, const std::function<bool()>& ended) {
        EXPECT_TRUE(eventually([&] { return clock.waits_begun() > begun || ended(); }));
        return clock.waits_begun() > begun;
    }

    base::ManualClock clock;
};

TEST_F(BusyWait, QuitAbandonsARestartThatSetItsFlagAfterTakingBusy) {
    // The restart has swapped `preparing` but not yet set its scheduled flag.
    desktop().preparing = true;
    std::thread quitting([this] { quit(handle()); });
    EXPECT_TRUE(waits_again(step(), [this] { return desktop().exited.load(); }))
        << "the quit went ahead while another owned the runtime";
    EXPECT_FALSE(desktop().exited);
    restart().scheduled = true;  // the restart's late step
    EXPECT_FALSE(waits_again(step(), [this] { return desktop().exited.load(); }))
        << "the quit kept waiting for a restart that only waits for the runtime";
    quitting.join();
    EXPECT_TRUE(desktop().exited);
    EXPECT_TRUE(desktop().quit_requested);
    EXPECT_FALSE(restart().scheduled);
    EXPECT_TRUE(desktop().preparing);  // kept: nothing may stop the runtime again
}

TEST_F(BusyWait, QuitReturnsWithoutExitingWhenTheOwnerAlreadyExited) {
    desktop().preparing = true;
    std::atomic<bool> returned{false};
    std::thread quitting([&] {
        quit(handle());
        returned = true;
    });
    clock.await_waiters(1);
    desktop().exited = true;  // a relaunch owned `preparing` and is ending the process
    EXPECT_FALSE(waits_again(step(), [&] { return returned.load(); }));
    quitting.join();
    EXPECT_TRUE(desktop().quit_requested);
}

TEST_F(BusyWait, RecoveryRestartDuringAQuitEndsWithoutRelaunching) {
    desktop().preparing = true;  // the quit owns the runtime
    restart_from_recovery(handle());
    std::uint64_t begun = 0;
    for (int i = 0; i < 3; ++i) begun = step();  // it keeps waiting while the quit works
    // The wait after the last step has begun: the waiter is asleep again, not
    // on its way back (where it would see the flags below before any step).
    ASSERT_TRUE(eventually([&] { return clock.waits_begun() > begun; }));
    EXPECT_FALSE(desktop().restarting);
    desktop().quit_requested = true;
    desktop().exited = true;
    begun = step();
    // It ends at this step: no further wait begins and it never restarts.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clock.waits_begun(), begun) << "it kept waiting";
    EXPECT_FALSE(desktop().restarting) << "a recovery restart went ahead after the quit";
}

TEST_F(QuitRestart, RestartFailedFreesBusyAndTellsTheOverlay) {
    shell::WindowConfig overlay;
    overlay.label = "overlay";
    overlay.url = handle().page_url("/overlay.html");
    ASSERT_TRUE(handle().create_window(std::move(overlay)));
    harness.desktop->turn_loop_for(1ms);
    (void)harness.desktop->take_evaluations("overlay");

    restart_failed(handle());  // nothing scheduled: nothing happens
    EXPECT_TRUE(harness.desktop->take_evaluations("overlay").empty());

    desktop().preparing = true;
    restart().scheduled = true;
    restart_failed(handle());
    EXPECT_FALSE(desktop().preparing);
    EXPECT_FALSE(restart().scheduled);
    harness.desktop->turn_loop_for(5ms);
    const auto evals = shell::Json(harness.desktop->take_evaluations("overlay")).dump();
    EXPECT_NE(evals.find("wynd:notice"), std::string::npos) << evals;
    EXPECT_NE(evals.find("Restart is still waiting for Wynd to become idle. Finish active work and choose Restart again."),
              std::string::npos)
        << evals;

    restart_ready(handle());  // a late restartready after the failure does nothing
    EXPECT_FALSE(desktop().exited);
}

}  // namespace
}  // namespace wynd
