// The developer simulation as the real runtime stand-in sees it: the
// environment the simulation gives a spawned runtime, and the state file
// read by the runtime while the desktop rewrites it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/headless_app.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/runtime/desktop.hpp"
#include "marlo_simulate/configure.hpp"
#include "marlo_simulate/stub.hpp"
#include "release_channel/channels.hpp"
#include "release_channel/registry.hpp"

namespace wynd::testing {
namespace {

using Json = nlohmann::ordered_json;

class SimulatedRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::setenv("WYND_MARLO_STUB", "1", 1);  // inherited by the desktop
        harness.start_app();
        folder = *harness.app->folder(shell::Folder::data);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("WYND_MARLO_STUB");
    }
    // Spawns the stand-in with the simulation's environment; its recorded
    // environment.
    Result<Host> spawn(const release_channel::Channels& channels) {
        auto command = run.command();
        marlo_simulate::configure(*harness.app, command.environment, channels);
        return Host::launch(std::move(command), {});
    }
    Json seen_env() { return Json::parse(std::ifstream(run.env_file()))["env"]; }

    TempDir dir{"wynd-simulate-run"};
    HeadlessApp harness;
    std::filesystem::path folder;
    StandinRun run{"simulate-state"};
    const release_channel::Channels on{release_channel::registry(), "dev"};
    const release_channel::Channels off{release_channel::registry(), "stable"};
};

TEST_F(SimulatedRuntime, TheRuntimeSeesTheVariablesOnlyWithTheFeature) {
    struct Case {
        std::string name;
        const release_channel::Channels* channels;
        std::optional<std::string> choice;
        std::optional<std::string> stub;
        bool state;
    } cases[] = {
        {"feature off: nothing inherited passes", &off, "on", std::nullopt, false},
        {"stub chosen", &on, "on", "1", true},
        {"stub chosen off", &on, "off", std::nullopt, true},
        {"no choice: the desktop's own 1", &on, std::nullopt, "1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(folder);
        if (c.choice) std::ofstream(folder / "marlo-stub") << *c.choice;
        else std::filesystem::remove(folder / "marlo-stub");
        auto host = spawn(*c.channels);
        ASSERT_TRUE(host) << host.error();
        auto ready = PendingHost(std::move(*host)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto env = seen_env();
        EXPECT_EQ(env.contains("WYND_MARLO_STUB") ? std::optional(env["WYND_MARLO_STUB"].get<std::string>()) : std::nullopt,
                  c.stub);
        EXPECT_EQ(env.contains("WYND_MARLO_STUB_STATE"), c.state);
        if (c.state) {
            EXPECT_EQ(env["WYND_MARLO_STUB_STATE"], (folder / "marlo-stub-state").string());
        }
    }
}

TEST_F(SimulatedRuntime, TheRuntimeCommandOfThisStableBuildPassesNeitherVariable) {
    // The command every runtime of the desktop is started with, the history
    // copy's too: the built-in registry, where this build's channel has no
    // simulation, so the desktop's own WYND_MARLO_STUB never reaches it.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "marlo-stub") << "on";
    ::setenv("WYND_STANDIN_SCENARIO", "simulate-state", 1);
    ::setenv("WYND_STANDIN_ENV_FILE", run.env_file().c_str(), 1);
    auto command = runtime_command(*harness.app, bundle_executable());
    ::unsetenv("WYND_STANDIN_SCENARIO");
    ::unsetenv("WYND_STANDIN_ENV_FILE");
    ASSERT_TRUE(command) << command.error();
    command->log = run.log();
    auto ready = PendingHost(Host::launch(std::move(*command), {}).value()).wait({});
    ASSERT_TRUE(ready) << ready.error();
    auto env = seen_env();
    EXPECT_EQ(env.value("WYND_RELEASE_CHANNEL", ""), "stable");
    EXPECT_FALSE(env.contains("WYND_MARLO_STUB"));
    EXPECT_FALSE(env.contains("WYND_MARLO_STUB_STATE"));
    EXPECT_FALSE(std::filesystem::exists(folder / "marlo-stub-state")) << "no state file is written";
}

TEST_F(SimulatedRuntime, TheRuntimeReadsOnlyWholeKeysWhileTheDesktopWritesStates) {
    auto host = spawn(on);
    ASSERT_TRUE(host) << host.error();
    auto ready = PendingHost(std::move(*host)).wait({});
    ASSERT_TRUE(ready) << ready.error();
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (std::size_t i = 0; !stop.load(); ++i) {
            const auto& state = marlo_simulate::STATES[i % marlo_simulate::STATES.size()];
            marlo_simulate::write(*harness.app, i % 7 == 6 ? marlo_simulate::NORMAL : state.key);
        }
    });
    const auto report = dir.path() / "report.json";
    ASSERT_TRUE(ready->write(Json{{"type", "test-read-state"}, {"count", 4000}, {"distinct", 2}, {"report", report.string()}}.dump() + "\n"));
    for (int i = 0; i < 3000 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    writer.join();
    ASSERT_TRUE(std::filesystem::exists(report));
    auto seen = Json::parse(std::ifstream(report))["seen"];
    int reads = 0;
    for (const auto& [content, times] : seen.items()) {
        bool whole = content == marlo_simulate::NORMAL;
        for (const auto& state : marlo_simulate::STATES) whole = whole || content == state.key;
        EXPECT_TRUE(whole) << "the runtime read \"" << content << "\" " << times << " times";
        reads += times.get<int>();
    }
    EXPECT_GE(reads, 4000);
    EXPECT_GT(seen.size(), 1u) << "the states changed while the runtime read";
}

}  // namespace
}  // namespace wynd::testing
