// The whole desktop process on the headless desktop, its update policy
// served on loopback over HTTPS and signed at test time: the check thread's
// first pass finds the running version blocked, the runtime is stopped with
// the reason, only the recovery window is left, and the recovery page's
// quit ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/startup_desktop.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(PolicyBlockProcess, ABlockingPolicyLeavesTheRecoveryWindowWhosePageQuits) {
    HttpsFeed feed;
    MinisignPair keys;
    feed.serve("/v1/stable/policy.json",
               keys.envelope(R"({"schemaVersion":1,"channel":"stable","revision":8,"minimumVersion":"999.0.0"})"));
    TempDir dir("wynd-block-process");
    const auto bundle = make_entry_bundle(dir.path());
    StartupDesktop desktop(dir.path(), bundle, "desktop",
                           {{"WYND_TEST_VERIFICATION_KEY", keys.settings_key()},
                            {"WYND_TEST_POLICY_BASE", "https://localhost:" + std::to_string(feed.port())},
                            {"WYND_TEST_CA_FILE", feed.ca_file().string()}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    ASSERT_TRUE(desktop.log_has("Wynd updater: verified policy channel=stable revision=8 blocked=true", 60s))
        << desktop.log();
    EXPECT_EQ(feed.count("/v1/stable/policy.json"), 1u);

    // Only the recovery window is left.
    json windows;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        windows = desktop.ask({{"op", "windows"}})["ok"];
        if (windows.size() == 1) break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(windows.size(), 1u) << windows.dump() << "\n" << desktop.log();
    EXPECT_EQ(windows[0]["label"], "update-recovery");
    EXPECT_EQ(windows[0]["title"], "Update Wynd");
    EXPECT_EQ(windows[0]["visible"], true);
    // The runtime heard why it stops.
    const auto stopped = std::chrono::steady_clock::now() + 10s;
    while (desktop.record().find("emergencyStop") == std::string::npos && std::chrono::steady_clock::now() < stopped)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(desktop.record().find(R"({"type":"emergencyStop","reason":"update_required"})"), std::string::npos)
        << desktop.record();

    // The page's bridge member `quit` is this command.
    const json quit = desktop.ask({{"op", "invoke"},
                                   {"window", "update-recovery"},
                                   {"url", "wynd-page://localhost/recovery.html"},
                                   {"command", "quit_required_update"},
                                   {"args", json::object()}});
    EXPECT_EQ(quit, json({{"ok", nullptr}})) << quit.dump();
    auto ended = desktop.process().wait(30s);
    ASSERT_TRUE(ended) << "still running; log:\n" << desktop.log();
    EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << desktop.log();
}

}  // namespace
}  // namespace wynd::testing
