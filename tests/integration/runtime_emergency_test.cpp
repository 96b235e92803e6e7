// The emergency stop against a real runtime that ignores it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "integration/support/runtime_standin.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing::StandinRun;

TEST(RuntimeEmergency, AnUncooperativeTreeIsKilledAtTheDeadline) {
    StandinRun run("process-tree");
    testing::StderrCapture log;
    auto launched = run.launch();
    ASSERT_TRUE(launched);
    auto host = PendingHost(std::move(*launched)).wait({});
    ASSERT_TRUE(host) << host.error();
    for (int i = 0; i < 6000 && run.tree().size() < 3; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(run.tree().size(), 3u) << "runtime, child and grandchild";
    auto handle = host->emergency_handle();
    ASSERT_TRUE(handle);
    auto started = std::chrono::steady_clock::now();
    std::move(*handle).stop(false).join();
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 7s);
    auto tree = run.tree();
    EXPECT_EQ(tree.size(), 6u) << "the processes started during the grace period were recorded";
    // Killed processes are gone once the kernel has torn them down.
    auto any_alive = [&] { return std::ranges::any_of(tree, [](pid_t pid) { return testing::alive(pid); }); };
    for (int i = 0; i < 1000 && any_alive(); ++i) std::this_thread::sleep_for(10ms);
    for (pid_t pid : tree) EXPECT_FALSE(testing::alive(pid)) << pid;
    EXPECT_EQ(log.text(), "Wynd emergency runtime cleanup deadline reached.\n");
}

}  // namespace
}  // namespace wynd
