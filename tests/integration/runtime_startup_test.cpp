// Starting the real stand-in through the runtime host: its answers during
// start-up, its environment, its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "integration/support/runtime_standin.hpp"
#include "runtime/refusal.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing::StandinRun;

Result<Host> start(const StandinRun& run) {
    auto host = run.launch();
    if (!host) return host;
    return PendingHost(std::move(*host)).wait({});
}

TEST(RuntimeStartup, ReadyAfterADelay) {
    StandinRun run("ready-after-delay", {{"WYND_STANDIN_DELAY_MS", "400"}});
    auto host = start(run);
    ASSERT_TRUE(host) << host.error();
    ASSERT_TRUE(host->connection());
    EXPECT_GE(host->connection()->token.size(), 32u);
}

TEST(RuntimeStartup, UpgradingThenReady) {
    StandinRun run("upgrading-then-ready");
    std::vector<bool> flags;
    auto launched = run.launch();
    ASSERT_TRUE(launched);
    auto host = PendingHost(std::move(*launched)).wait([&](bool upgrading) {
        if (flags.empty() || flags.back() != upgrading) flags.push_back(upgrading);
    });
    ASSERT_TRUE(host) << host.error();
    EXPECT_NE(std::find(flags.begin(), flags.end(), true), flags.end()) << "upgrading was reported";
    EXPECT_EQ(flags.back(), false) << "rotating and upgraded cleared it";
}

TEST(RuntimeStartup, FailedGivesTheRuntimesMessage) {
    StandinRun run("failed");
    auto host = start(run);
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "The projects store could not be opened.");
}

TEST(RuntimeStartup, FailedWithNewerStoreRecordsTheRefusal) {
    StandinRun run("failed-newer-store");
    auto host = start(run);
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "These projects were saved by a newer Wynd.");
    auto refusal = newer_store::refused();
    ASSERT_TRUE(refusal);
    // The first refusal of the process stays; this test may not be first.
    EXPECT_TRUE(refusal->saved_by);
}

TEST(RuntimeStartup, ExitDuringStartupFailsWithTheLogPath) {
    StandinRun run("exit-during-startup");
    auto started = std::chrono::steady_clock::now();
    auto host = start(run);
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "Wynd's runtime stopped while starting. Its log is at " + run.log().string() + ".");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(RuntimeStartup, AnInvalidLineBeforeReadyStopsTheReader) {
    StandinRun run("invalid-then-ready");
    testing::StderrCapture log;
    auto host = start(run);
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "Wynd's runtime stopped while starting. Its log is at " + run.log().string() + ".");
    EXPECT_EQ(log.text(), "Wynd stopped reading its runtime: the runtime wrote a line it cannot read.\n");
}

TEST(RuntimeStartup, EnvironmentAndWorkingFolder) {
    StandinRun run("record-env", {{"WYND_EPHEMERAL", "1"}, {"WYND_DEV_ORIGIN", "http://localhost:1420"},
                                  {"POSTHOG_KEY", "from-the-desktop"}, {"UV_THREADPOOL_SIZE", ""}});
    auto host = start(run);
    ASSERT_TRUE(host) << host.error();
    nlohmann::ordered_json seen = nlohmann::ordered_json::parse(std::ifstream(run.env_file()));
    const auto& env = seen.at("env");
    EXPECT_EQ(seen.at("cwd"), run.dir.path().string());
    EXPECT_FALSE(env.contains("WYND_EPHEMERAL"));
    EXPECT_FALSE(env.contains("WYND_DEV_ORIGIN"));
    EXPECT_FALSE(env.contains("WYND_COMPUTER_USE"));
    EXPECT_EQ(env.at("POSTHOG_KEY"), "");
    EXPECT_EQ(env.at("UV_THREADPOOL_SIZE"), "12");
    EXPECT_EQ(env.at("WYND_APP_VERSION"), "0.1.8");
    EXPECT_EQ(env.at("WYND_TOOLS_DIR"), testing::bundle_node().parent_path().string());
    EXPECT_EQ(env.at("WYND_APP_SWAP"), testing::bundle_executable().string());
    EXPECT_EQ(env.at("WYND_RELEASE_CHANNEL"), "stable");
    EXPECT_EQ(env.at("WYND_APP_BUNDLE_ID"), "com.wynd.desktop");
    EXPECT_EQ(env.at("WYND_GDPR_REGION"), "0");
    EXPECT_EQ(env.at("PATH"), std::getenv("PATH")) << "the rest of the environment passes unchanged";
}

TEST(RuntimeStartup, AFloodOfStandardErrorIsKeptAndRotated) {
    StandinRun run("stderr-flood", {{"WYND_STANDIN_FLOOD_BYTES", std::to_string(6 << 20)}});
    auto host = start(run);
    ASSERT_TRUE(host) << host.error();
    auto previous = run.log().parent_path() / "runtime.previous.log";
    for (int i = 0; i < 500 && !std::filesystem::exists(previous); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(previous));
    EXPECT_GT(std::filesystem::file_size(previous), 4u << 20);
    EXPECT_LE(std::filesystem::file_size(previous), (4u << 20) + 1024u);
    EXPECT_TRUE(host->set_origins({}));  // the runtime is still answering
}

TEST(RuntimeStartup, LaunchFailureIsOneSentence) {
    StandinRun run;
    auto command = run.command();
    command.executable = "/nonexistent/wynd-node";
    auto host = Host::launch(command, {});
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "Could not launch the runtime. Check Node and run mise run setup.");
}

}  // namespace
}  // namespace wynd
