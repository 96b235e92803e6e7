// The origins update and the shutdown handshake, on the manual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <signal.h>

#include "base/log.hpp"
#include "common/stderr_capture.hpp"
#include "runtime/host.hpp"
#include "runtime/lines.hpp"
#include "runtime/runtime_host/support/fake_runtime.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeRuntime;
using testing_support::ManualTime;

template <class T>
bool ready(std::future<T>& future) {
    return future.wait_for(0s) == std::future_status::ready;
}

// Advances the clock by `step` each time the call is blocked on it, until
// the call returns.
template <class T>
T drive(ManualTime& time, std::future<T>& future, base::Clock::duration step) {
    while (!ready(future)) {
        if (time.clock.waiters() > 0) time.clock.advance(step);
        std::this_thread::sleep_for(1ms);
    }
    return future.get();
}

using ::wynd::testing::StderrCapture;

class Handshake : public ::testing::Test {
protected:
    ManualTime time;
};

TEST_F(Handshake, OriginsConfirmedWithinFiveSeconds) {
    FakeRuntime runtime;
    runtime.reply(ReplyKind::origins);
    EXPECT_TRUE(runtime.host().set_origins({"http://localhost:1420"}));
    EXPECT_EQ(runtime.written(), "{\"allowedOrigins\":[\"http://localhost:1420\"],\"type\":\"origins\"}\n");
}

TEST_F(Handshake, LateOriginsReplyIsTakenByTheNextExchange) {
    FakeRuntime runtime;
    auto first = std::async(std::launch::async, [&] { return runtime.host().set_origins({"a"}); });
    auto status = drive(time, first, 5s);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "The runtime did not confirm the allowed origins update.");
    runtime.reply(ReplyKind::origins);  // the late answer to the first line
    EXPECT_TRUE(runtime.host().set_origins({"b"})) << "the queued reply confirms the next update";
}

TEST_F(Handshake, OriginsWriteFailure) {
    FakeRuntime runtime;
    runtime.close_input_reader();
    auto status = runtime.host().set_origins({"a"});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Cannot reach the runtime to update allowed origins.");
}

struct Admitted {
    std::atomic<bool> flag{false};
    std::atomic<int> calls{0};
    Host::Admission notice() {
        return {&flag, [this] { ++calls; }};
    }
};

TEST_F(Handshake, BusyRefusesWithoutAdmission) {
    FakeRuntime runtime;
    runtime.reply(ReplyKind::busy);
    Admitted admitted;
    auto outcome = runtime.host().quit_with_admitted(15s, admitted.notice());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Host::QuitOutcome::refused);
    EXPECT_FALSE(admitted.flag);
    EXPECT_EQ(admitted.calls, 0);
    EXPECT_TRUE(testing_support::process_alive(runtime.pid));
    EXPECT_EQ(runtime.written(), "{\"type\":\"shutdown\",\"ackStopping\":true}\n");
}

TEST_F(Handshake, StoppingTwiceThenStoppedAdmitsOnceAndWaitsForExit) {
    FakeRuntime runtime(FakeRuntime::Child::exits_on_line);
    runtime.reply(ReplyKind::stopping);
    runtime.reply(ReplyKind::stopping);
    runtime.reply(ReplyKind::stopped);
    Admitted admitted;
    StderrCapture stderr_lines;
    auto outcome = std::async(std::launch::async, [&] { return runtime.host().quit_with_admitted(15s, admitted.notice()); });
    // Small steps: the child exits in real time after reading the line.
    while (!ready(outcome)) {
        std::this_thread::sleep_for(5ms);
        if (time.clock.waiters() > 0) time.clock.advance(20ms);
    }
    auto result = outcome.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Host::QuitOutcome::stopped);
    EXPECT_EQ(admitted.calls, 1);
    EXPECT_TRUE(admitted.flag);
    EXPECT_FALSE(testing_support::process_alive(runtime.pid));
    EXPECT_EQ(stderr_lines.text(), "") << "the runtime exited on its own";
}

TEST_F(Handshake, AlreadyExitedIsStoppedAtOnceAndWritesNothing) {
    FakeRuntime runtime;
    ::kill(runtime.pid, SIGKILL);
    testing_support::await_exit(runtime.pid);
    Admitted admitted;
    auto outcome = runtime.host().quit_with_admitted(15s, admitted.notice());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Host::QuitOutcome::stopped);
    EXPECT_EQ(admitted.calls, 1);
    EXPECT_EQ(runtime.written(), "");
}

TEST_F(Handshake, StoppingThenSilenceFailsAtTheDeadlineAfterAdmission) {
    FakeRuntime runtime;
    runtime.reply(ReplyKind::stopping);
    Admitted admitted;
    auto outcome = std::async(std::launch::async, [&] { return runtime.host().quit_with_admitted(15s, admitted.notice()); });
    auto result = drive(time, outcome, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The runtime did not confirm idle shutdown. Work may still be running.");
    EXPECT_EQ(admitted.calls, 1);
}

TEST_F(Handshake, NoAnswerFailsWithoutAdmission) {
    FakeRuntime runtime;
    Admitted admitted;
    auto outcome = std::async(std::launch::async, [&] { return runtime.host().quit_with_admitted(15s, admitted.notice()); });
    auto result = drive(time, outcome, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The runtime did not confirm idle shutdown. Work may still be running.");
    EXPECT_EQ(admitted.calls, 0);
}

TEST_F(Handshake, AFailedWriteBlocksQuit) {
    FakeRuntime runtime(FakeRuntime::Child::closed_input);
    runtime.reply(ReplyKind::stopped);
    Admitted admitted;
    // The child closed its end of the input; give it a moment to do so.
    Result<Host::QuitOutcome> outcome = Host::QuitOutcome::stopped;
    for (int i = 0; i < 200; ++i) {
        outcome = runtime.host().quit_with_admitted(15s, admitted.notice());
        if (!outcome) break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Cannot reach the runtime. Quit is blocked until its state is known.");
}

TEST_F(Handshake, StoppedWithoutExitingIsKilledAfterFiveSeconds) {
    FakeRuntime runtime;
    runtime.reply(ReplyKind::stopped);
    Admitted admitted;
    StderrCapture stderr_lines;
    auto started = time.clock.now();
    auto outcome = std::async(std::launch::async, [&] { return runtime.host().quit_with_admitted(15s, admitted.notice()); });
    auto result = drive(time, outcome, 500ms);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Host::QuitOutcome::stopped);
    EXPECT_EQ(admitted.calls, 1);
    EXPECT_GE(time.clock.now() - started, 5s);
    EXPECT_FALSE(testing_support::process_alive(runtime.pid));
    EXPECT_EQ(stderr_lines.text(), "Wynd's runtime did not exit within 5 seconds after it stopped, so Wynd ended it.\n");
}

TEST_F(Handshake, FixedLinesGoOutUnchanged) {
    FakeRuntime runtime;
    ASSERT_TRUE(runtime.host().write(RESTART_WHEN_IDLE_LINE));
    ASSERT_TRUE(runtime.host().write(IDENTITY_MIGRATION_COMPLETE_LINE));
    EXPECT_EQ(runtime.written(), "{\"type\":\"restartWhenIdle\"}\n{\"type\":\"identity-migration-complete\"}\n");
}

TEST_F(Handshake, PoisonedInputLockRefusesWritesAndTheEmergencyHandle) {
    FakeRuntime runtime;
    runtime.host().input()->poison();
    auto written = runtime.host().write("x\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "runtime input lock poisoned");
    auto handle = runtime.host().emergency_handle();
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), "Runtime input is unavailable.");
}

TEST_F(Handshake, EmergencyHandleIsACloseOnExecDuplicate) {
    FakeRuntime runtime;
    auto handle = runtime.host().emergency_handle();
    ASSERT_TRUE(handle);
    EXPECT_NE(handle->fd(), runtime.host().input()->lock().value()->fd());
    EXPECT_TRUE(::fcntl(handle->fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(handle->pid(), static_cast<std::uint32_t>(runtime.pid));
}

}  // namespace
}  // namespace wynd
