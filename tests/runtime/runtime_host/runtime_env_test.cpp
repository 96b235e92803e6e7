// The runtime's environment, built from the desktop's.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "main/runtime/runtime_env.hpp"
#include "shell/app.hpp"

namespace wynd {
namespace {

namespace fs = std::filesystem;

RuntimeFacts facts(fs::path tools) {
    RuntimeFacts f;
    f.version = "1.2.3-beta.1";
    f.tools_dir = std::move(tools);
    f.main_executable = f.tools_dir / "wynd-desktop";
    f.release_channel = "stable";
    f.bundle_id = "com.wynd.desktop";
    f.gdpr_region = true;
    return f;
}

TEST(RuntimeEnvironment, InheritsReplacesAndRemoves) {
    base::Environment inherited{
        {"HOME", "/home/u"},          {"PATH", "/usr/bin"},   {"WYND_DEV_ORIGIN", "http://localhost:1420"},
        {"WYND_EPHEMERAL", "1"},      {"UV_THREADPOOL_SIZE", "4"}, {"POSTHOG_KEY", "from-the-shell"},
        {"WYND_APP_VERSION", "0.0.0"}, {"WYND_COMPUTER_USE", "/tmp/evil"}, {"POSTHOG_HOST", "https://x"},
    };
    auto env = runtime_environment(inherited, facts("/opt/Wynd.app/Contents/MacOS"));
    EXPECT_EQ(env.at("HOME"), "/home/u");
    EXPECT_EQ(env.at("PATH"), "/usr/bin");
    EXPECT_FALSE(env.contains("WYND_DEV_ORIGIN")) << "no development origin was recorded";
    EXPECT_FALSE(env.contains("WYND_EPHEMERAL"));
    EXPECT_FALSE(env.contains("WYND_COMPUTER_USE")) << "no helper in the bundle";
    EXPECT_EQ(env.at("UV_THREADPOOL_SIZE"), "4");
    EXPECT_EQ(env.at("WYND_APP_VERSION"), "1.2.3-beta.1");
    EXPECT_EQ(env.at("WYND_TOOLS_DIR"), "/opt/Wynd.app/Contents/MacOS");
    EXPECT_EQ(env.at("WYND_RELEASE_CHANNEL"), "stable");
    EXPECT_EQ(env.at("WYND_APP_BUNDLE_ID"), "com.wynd.desktop");
    EXPECT_EQ(env.at("WYND_APP_SWAP"), "/opt/Wynd.app/Contents/MacOS/wynd-desktop");
    EXPECT_EQ(env.at("WYND_GDPR_REGION"), "1");
    // Service keys are build settings: always set, empty in this build, so
    // the desktop's own values never reach the runtime.
    for (const char* name : {"RAINDROP_COMMIT_SHA", "WYND_BUILD_SHA", "RAINDROP_WRITE_KEY", "POSTHOG_KEY",
                             "POSTHOG_HOST", "WYND_TELEMETRY_URL", "WYND_SENTRY_DSN"})
        EXPECT_EQ(env.at(name), "") << name;
}

TEST(RuntimeEnvironment, ThreadPoolDefaultsTo12WhenEmptyOrUnset) {
    EXPECT_EQ(runtime_environment({{"UV_THREADPOOL_SIZE", ""}}, facts("/t")).at("UV_THREADPOOL_SIZE"), "12");
    EXPECT_EQ(runtime_environment({}, facts("/t")).at("UV_THREADPOOL_SIZE"), "12");
}

TEST(RuntimeEnvironment, DevOriginAndExtraVariables) {
    auto f = facts("/t");
    f.dev_origin = "http://localhost:1420";
    f.gdpr_region = false;
    auto env = runtime_environment({}, f, [](base::Environment& e) { e["WYND_MARLO_SIMULATE"] = "1"; });
    EXPECT_EQ(env.at("WYND_DEV_ORIGIN"), "http://localhost:1420");
    EXPECT_EQ(env.at("WYND_MARLO_SIMULATE"), "1");
    EXPECT_EQ(env.at("WYND_GDPR_REGION"), "0");
}

TEST(RuntimeEnvironment, ComputerUseHelperWhenTheBundleShipsIt) {
    auto root = fs::temp_directory_path() / ("wynd-env-" + std::to_string(::getpid()));
    fs::create_directories(root / "Contents" / "MacOS");
    fs::create_directories(root / "Contents" / "Helpers");
    { std::ofstream(root / "Contents" / "Helpers" / "agent-desktop") << "#!/bin/sh\n"; }
    auto env = runtime_environment({}, facts(root / "Contents" / "MacOS"));
    EXPECT_EQ(env.at("WYND_COMPUTER_USE"), (root / "Contents" / "Helpers" / "agent-desktop").string());
    fs::remove_all(root);
}

// Only a regular file counts; a folder without parent changes nothing, and an
// inherited WYND_COMPUTER_USE never survives.
TEST(RuntimeEnvironment, ComputerUseHelperNeedsARegularFileBesideAParent) {
    auto root = fs::temp_directory_path() / ("wynd-env-dir-" + std::to_string(::getpid()));
    fs::create_directories(root / "Contents" / "MacOS");
    fs::create_directories(root / "Contents" / "Helpers" / "agent-desktop");  // a directory in its place
    base::Environment inherited{{"WYND_COMPUTER_USE", "/elsewhere/agent-desktop"}};
    for (const auto& tools : {root / "Contents" / "MacOS", fs::path("/")}) {
        SCOPED_TRACE(tools.string());
        auto env = runtime_environment(inherited, facts(tools));
        EXPECT_FALSE(env.contains("WYND_COMPUTER_USE"));
    }
    fs::remove_all(root);
}

// WYND_RELEASE_CHANNEL is the running channel: the build channel when the
// registry lists it (whichever it is), else dev.
TEST(RuntimeEnvironment, ReleaseChannelIsTheRunningChannel) {
    testing::HeadlessApp harness;
    ASSERT_NO_THROW(harness.start_app());
    const auto app = *harness.app;
    const auto& registry = release_channel::registry();

    auto facts = runtime_facts(app);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(facts->release_channel, release_channel::current());
    EXPECT_EQ(facts->bundle_id, app.bundle_identifier());

    struct Case {
        std::string build_channel, running;
    } cases[] = {{"stable", "stable"}, {"beta", "beta"}, {"nightly", "nightly"}, {"dev", "dev"}, {"canary", "dev"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build_channel);
        auto built_for = runtime_facts(app, release_channel::Channels(registry, c.build_channel));
        ASSERT_TRUE(built_for) << built_for.error();
        EXPECT_EQ(built_for->release_channel, c.running);
        EXPECT_EQ(runtime_environment({}, *built_for).at("WYND_RELEASE_CHANNEL"), c.running);
    }
}

}  // namespace
}  // namespace wynd
