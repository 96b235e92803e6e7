// The runtime dies with the desktop, and outlives the thread that asked for it.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "base/process.hpp"
#include "common/patience.hpp"
#include "integration/support/runtime_standin.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing::StandinRun;

// Run by RuntimeDeath.* as a separate process standing in for the desktop:
// starts a runtime that ignores stdin EOF and SIGTERM, writes its pid, waits.
TEST(RuntimeDeathHelper, ActsAsTheDesktop) {
    const char* pid_file = std::getenv("WYND_TEST_RUNTIME_PID_FILE");
    if (!pid_file) GTEST_SKIP() << "only run as the desktop of RuntimeDeath";
    StandinRun run("stubborn");
    auto host = run.launch();
    ASSERT_TRUE(host);
    auto ready = PendingHost(std::move(*host)).wait({});
    ASSERT_TRUE(ready);
    std::ofstream(pid_file) << ready->pid() << "\n";
    for (;;) std::this_thread::sleep_for(1s);
}

TEST(RuntimeDeath, ARuntimeIsGoneWithin1sOfTheDesktopsSigkill) {
    testing::TempDir dir("wynd-death");
    auto pid_file = dir.path() / "runtime.pid";
    auto env = base::current_environment();
    env["WYND_TEST_RUNTIME_PID_FILE"] = pid_file.string();
    // The helper dies by SIGKILL and cannot remove its runtime's folder: it
    // makes it inside this test's own.
    env["TMPDIR"] = dir.path().string();
    auto desktop = base::spawn({.program = "/proc/self/exe",
                                .args = {"--gtest_filter=RuntimeDeathHelper.ActsAsTheDesktop"},
                                .env = env,
                                .stdout_mode = base::Stdio::null});
    ASSERT_TRUE(desktop);
    pid_t runtime = 0;
    for (auto until = std::chrono::steady_clock::now() + testing::patience;
         runtime == 0 && std::chrono::steady_clock::now() < until;) {
        std::ifstream(pid_file) >> runtime;
        if (runtime == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(runtime, 0);
    ASSERT_TRUE(testing::alive(runtime));
    ASSERT_TRUE(desktop->kill(SIGKILL));
    (void)desktop->wait();
    auto killed = std::chrono::steady_clock::now();
    while (testing::alive(runtime) && std::chrono::steady_clock::now() - killed < 1s)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(testing::alive(runtime)) << "the runtime outlived the desktop";
}

TEST(RuntimeDeath, ARespawnedRuntimeSurvivesTheThreadThatAskedForIt) {
    StandinRun run;
    std::optional<Host> host;
    std::thread([&] {
        auto launched = run.launch();
        if (!launched) return;
        auto ready = PendingHost(std::move(*launched)).wait({});
        if (ready) host.emplace(std::move(*ready));
    }).join();
    ASSERT_TRUE(host);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(testing::alive(host->pid()));
    EXPECT_TRUE(host->set_origins({"http://localhost:1420"}));
}

}  // namespace
}  // namespace wynd
