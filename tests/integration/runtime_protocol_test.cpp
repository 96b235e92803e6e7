// The exact lines the real stand-in receives from the runtime host over its
// standard input, and its answers.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "integration/support/runtime_standin.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lines.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing::StandinRun;

Host ready_standin(const StandinRun& run, ReplyRoutes routes = {}) {
    auto host = run.launch(std::move(routes));
    if (!host) throw std::runtime_error(host.error());
    auto ready = PendingHost(std::move(*host)).wait({});
    if (!ready) throw std::runtime_error(ready.error());
    return std::move(*ready);
}

TEST(RuntimeProtocol, OutboundLinesArriveByteExact) {
    StandinRun run;
    std::atomic<int> restart_ready{0};
    Host host = ready_standin(run, {.restart_ready = [&] { ++restart_ready; }});
    ASSERT_TRUE(host.connection());
    EXPECT_EQ(host.connection()->url.rfind("http://127.0.0.1:", 0), 0u);

    auto desktop = std::move(*Desktop::create(std::nullopt));
    {
        auto slot = desktop->host.lock();
        desktop->replace_host(*slot, std::move(host));
    }
    desktop->native_reply("7", NativeResult::success({{"granted", true}}));
    desktop->native_reply("n-2", NativeResult::failure({{"message", "No."}}));
    ASSERT_TRUE(desktop->try_set_runtime_origins({"http://localhost:1420", "http://127.0.0.1:5173"}));
    {
        auto slot = desktop->host.lock();
        ASSERT_TRUE((**slot)->write(RESTART_WHEN_IDLE_LINE));
        ASSERT_TRUE((**slot)->write(IDENTITY_MIGRATION_COMPLETE_LINE));
    }
    auto lines = run.received(5);
    // Queued lines and direct writes take different writers, so only the
    // order within each writer is promised.
    std::multiset<std::string> got(lines.begin(), lines.end());
    std::multiset<std::string> expected{
        R"({"type":"native-result","id":"7","outcome":{"Ok":{"granted":true}}})",
        R"({"type":"native-result","id":"n-2","outcome":{"Err":{"message":"No."}}})",
        R"({"allowedOrigins":["http://localhost:1420","http://127.0.0.1:5173"],"type":"origins"})",
        R"({"type":"restartWhenIdle"})",
        R"({"type":"identity-migration-complete"})",
    };
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 500 && restart_ready == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(restart_ready, 1) << "restartscheduled is dropped, restartready reaches its hook";

    std::atomic<bool> admitted{false};
    auto slot = desktop->host.lock();
    auto outcome = (**slot)->quit_with_admitted(15s, {&admitted, {}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, Host::QuitOutcome::stopped);
    EXPECT_TRUE(admitted);
    EXPECT_EQ(run.received(6).back(), R"({"type":"shutdown","ackStopping":true})");
}

class EmergencyLine : public ::testing::TestWithParam<bool> {};

TEST_P(EmergencyLine, CarriesTheReasonAndClosesTheDuplicate) {
    bool update_required = GetParam();
    StandinRun run;
    testing::StderrCapture log;
    Host host = ready_standin(run);
    auto handle = host.emergency_handle();
    ASSERT_TRUE(handle);
    std::move(*handle).stop(update_required).join();
    auto lines = run.received(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], update_required ? R"({"type":"emergencyStop","reason":"update_required"})"
                                        : R"({"type":"emergencyStop","reason":"runtime_stopped"})");
    EXPECT_EQ(log.text(), "") << "a cooperative runtime ends within the grace period";
}

INSTANTIATE_TEST_SUITE_P(Reasons, EmergencyLine, ::testing::Bool());

}  // namespace
}  // namespace wynd
