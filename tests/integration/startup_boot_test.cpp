// The whole process through start-up, the boot paths, quit and restart, with
// the real runtime stand-in over real pipes, driven through the headless
// control socket.

#include <csignal>
#include <sys/file.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <wynd/build_settings.hpp>

#include "base/base64.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "context/release_channel/registry.hpp"
#include "integration/support/startup_desktop.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Phases = std::vector<std::string>;

class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override { bundle_ = make_entry_bundle(dir_.path()); }

    StartupDesktop& start(std::vector<std::pair<std::string, std::string>> extra = {}, std::string name = "desktop") {
        return start_from(bundle_, std::move(extra), std::move(name));
    }

    StartupDesktop& start_from(const std::filesystem::path& bundle,
                               std::vector<std::pair<std::string, std::string>> extra, std::string name,
                               std::vector<std::string> args = {}) {
        desktops_.push_back(
            std::make_unique<StartupDesktop>(dir_.path(), bundle, std::move(name), std::move(extra), std::move(args)));
        return *desktops_.back();
    }

    // Another release version: the same identity installed in another folder.
    std::filesystem::path other_bundle() {
        const auto folder = dir_.path() / "other";
        if (!std::filesystem::exists(folder / "Wynd.app")) make_entry_bundle(folder);
        return folder / "Wynd.app";
    }

    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path lock_file() const { return home() / ".wynd/desktop.lock"; }

    // Waits for the process to end; its status.
    std::optional<Ended> ended(StartupDesktop& desktop, std::chrono::milliseconds timeout = 30s) {
        auto status = desktop.process().wait(timeout);
        EXPECT_TRUE(status) << "still running; log:\n" << desktop.log();
        return status;
    }

    // The runtime's record once it can no longer grow: after the quit, whose
    // emergencyStop line is the last one the runtime reads.
    std::string final_record(StartupDesktop& desktop) {
        quit_and_expect_zero(desktop);
        const std::string record = desktop.record();
        EXPECT_NE(record.find("emergencyStop"), std::string::npos) << record;
        return record;
    }

    static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    void quit_and_expect_zero(StartupDesktop& desktop) {
        EXPECT_TRUE(desktop.ask({{"op", "quit"}}).contains("ok"));
        auto status = ended(desktop);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited_with(0)) << *status << "\n" << desktop.log();
    }

    TempDir dir_{"wynd-startup"};
    std::filesystem::path bundle_;
    std::vector<std::unique_ptr<StartupDesktop>> desktops_;
};

TEST_F(StartupProcess, ParallelBootPhasesInOrderForEachRuntimeOutcome) {
    struct Case {
        std::string scenario;
        std::vector<std::pair<std::string, std::string>> env;
        Phases phases;
        std::string failure;  // in the pages' startup-error script
    } cases[] = {
        {"fast", {}, {"setup_start", "sidecar_spawned", "webviews_spawned", "sidecar_ready"}, ""},
        {"four seconds", {{"WYND_STANDIN_SCENARIO", "ready-after-delay"}, {"WYND_STANDIN_DELAY_MS", "4000"}},
         {"setup_start", "sidecar_spawned", "webviews_spawned", "sidecar_ready"}, ""},
        {"failed", {{"WYND_STANDIN_SCENARIO", "failed"}},
         {"setup_start", "sidecar_spawned", "webviews_spawned", "sidecar_failed"}, "__WYND_STARTUP_ERROR__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto& desktop = start(c.env, "desktop-" + std::to_string(desktops_.size()));
        ASSERT_TRUE(desktop.connect()) << desktop.log();
        const std::string last = c.phases.back();
        ASSERT_TRUE(desktop.log_has("[wynd:boot] " + last)) << desktop.log();
        EXPECT_EQ(desktop.phases(), c.phases) << desktop.log();
        if (!c.failure.empty()) {
            auto evals = desktop.ask({{"op", "evals"}, {"window", "overlay"}});
            EXPECT_NE(evals.dump().find(c.failure), std::string::npos) << evals.dump();
        }
        quit_and_expect_zero(desktop);
    }
}

TEST_F(StartupProcess, SilentRuntimeFailsTheBootAfterTwentySeconds) {
    auto& desktop = start({{"WYND_STANDIN_SCENARIO", "silent"}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_failed", 40s)) << desktop.log();
    EXPECT_EQ(desktop.phases(), (Phases{"setup_start", "sidecar_spawned", "webviews_spawned", "sidecar_failed"}));
    auto evals = desktop.ask({{"op", "evals"}, {"window", "overlay"}});
    EXPECT_NE(evals.dump().find("stopped while starting"), std::string::npos) << evals.dump();
    quit_and_expect_zero(desktop);
}

TEST_F(StartupProcess, CachedUpdatePolicyDecidesTheBootPath) {
    const auto cache = dir_.path() / "config" / WYND_BUNDLE_ID / "update-policy-stable.json";
    const Phases parallel{"setup_start", "sidecar_spawned", "webviews_spawned", "sidecar_ready"};
    // Policies signed now with the test's own key pair, which the desktop is
    // told to trust; it runs the real verification on them.
    const testing::MinisignPair keys;
    const auto policy = [](const std::string& minimum) {
        return R"({"schemaVersion":1,"channel":"stable","revision":9,"minimumVersion":)" + minimum + "}";
    };
    auto tampered = json::parse(keys.envelope(policy("\"999.0.0\"")));
    tampered["payload"] = base::base64_encode(policy("null"));
    struct Case {
        std::string name;
        std::optional<std::string> cache;
        std::string line;  // on standard error, "" for none about the cache
        bool blocked;
    } cases[] = {
        {"no cache", std::nullopt, "Wynd policy cache unavailable: No such file or directory\n", false},
        {"tampered cache", tampered.dump(), "Wynd policy cache rejected: The signature does not match the data.\n",
         false},
        {"admitting policy", keys.envelope(policy("\"0.0.1\"")), "", false},
        {"blocking policy", keys.envelope(policy("\"999.0.0\""), /*legacy=*/true), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(cache);
        if (c.cache) {
            std::filesystem::create_directories(cache.parent_path());
            std::ofstream(cache, std::ios::binary) << *c.cache;
        }
        auto& desktop = start({{"WYND_TEST_VERIFICATION_KEY", keys.settings_key()}}, "policy-" + std::to_string(desktops_.size()));
        ASSERT_TRUE(desktop.connect()) << desktop.log();
        if (!c.blocked) {
            ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
            EXPECT_EQ(desktop.phases(), parallel) << desktop.log();
            if (c.line.empty()) {
                EXPECT_EQ(desktop.log().find("Wynd policy cache"), std::string::npos) << desktop.log();
            } else {
                EXPECT_NE(desktop.log().find(c.line), std::string::npos) << desktop.log();
            }
            quit_and_expect_zero(desktop);
            continue;
        }
        // Blocked: the runtime is refused before it starts, the boot fails at
        // once with the update text, nothing is pre-created and setup ends in
        // the recovery window.
        ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_failed")) << desktop.log();
        json windows;
        ASSERT_TRUE(eventually([&] {
            windows = desktop.ask({{"op", "windows"}});
            return windows.dump().find("update-recovery") != std::string::npos;
        })) << windows.dump();
        EXPECT_EQ(desktop.phases(), (Phases{"setup_start", "sidecar_failed"})) << desktop.log();
        for (const auto& window : windows["ok"]) {
            EXPECT_NE(window["label"], "window") << "the main window was pre-created while blocked";
            EXPECT_EQ(window["visible"].get<bool>(), window["label"] == "update-recovery") << window.dump();
        }
        EXPECT_FALSE(std::filesystem::exists(desktop.record_path())) << "the runtime ran:\n" << desktop.record();
        // Closing the recovery window is the way out: an orderly quit, status 0.
        EXPECT_TRUE(desktop.ask({{"op", "close"}, {"window", "update-recovery"}}).contains("ok"));
        auto status = ended(desktop);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited_with(0)) << *status << "\n" << desktop.log();
    }
}

TEST_F(StartupProcess, PendingMigrationTakesTheBlockingPath) {
    const auto& retired = release_channel::registry()["retired"];
    ASSERT_TRUE(retired.is_object());
    const std::string identifier = retired.begin()->at("identifier").get<std::string>();
    std::filesystem::create_directories(home() / "Library/WebKit" / identifier / "WebsiteData");
    auto& desktop = start({{"WYND_STANDIN_SCENARIO", "migration"}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    ASSERT_TRUE(desktop.log_has("[wynd:boot] webviews_spawned")) << desktop.log();
    EXPECT_EQ(desktop.phases(), (Phases{"setup_start", "sidecar_ready", "webviews_spawned"})) << desktop.log();

    // The ready line announced a migration, so its end is passed on once.
    json done = desktop.invoke("window", "complete_identity_migration");
    EXPECT_TRUE(done.contains("ok") && done["ok"].is_null()) << done.dump();
    const std::string record = final_record(desktop);
    const std::string line = "{\"type\":\"identity-migration-complete\"}\n";
    ASSERT_NE(record.find(line), std::string::npos) << record;
    EXPECT_EQ(record.find(line), record.rfind(line)) << "sent more than once:\n" << record;
}

// The marker under the home folder records the migration as done; whether
// the check reads it depends on WYND_DATA_ROOT, and a relative root leaves it
// without a data root, which counts as pending.
TEST_F(StartupProcess, DataRootFromTheEnvironmentDecidesWhichMarkerCounts) {
    const auto& retired = release_channel::registry()["retired"];
    ASSERT_TRUE(retired.is_object());
    json done = json::array();
    for (const auto& identity : retired) {
        const std::string identifier = identity.at("identifier").get<std::string>();
        std::filesystem::create_directories(home() / "Library/WebKit" / identifier / "WebsiteData");
        done.push_back(identifier);
    }
    const json marker = {{"completed",
                          {{WYND_BUNDLE_ID, {{"at", "2026-01-01T00:00:00Z"}, {"channel", "stable"}, {"retired", done}}}}}};
    std::filesystem::create_directories(home() / ".wynd/runtime");
    std::ofstream(home() / ".wynd/runtime/identity-migration-v1.json") << marker.dump();

    const Phases parallel{"setup_start", "sidecar_spawned", "webviews_spawned", "sidecar_ready"};
    const Phases blocking{"setup_start", "sidecar_ready", "webviews_spawned"};
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        Phases phases;
    } cases[] = {
        {"unset: the marker under the home folder is read", {}, parallel},
        {"absolute root without a marker", {{"WYND_DATA_ROOT", (dir_.path() / "elsewhere").string()}}, blocking},
        {"relative root: no data root at all", {{"WYND_DATA_ROOT", ".wynd"}}, blocking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& desktop = start(c.env, "root-" + std::to_string(desktops_.size()));
        ASSERT_TRUE(desktop.connect()) << desktop.log();
        ASSERT_TRUE(desktop.log_has("[wynd:boot] " + c.phases.back())) << desktop.log();
        EXPECT_EQ(desktop.phases(), c.phases) << desktop.log();
        quit_and_expect_zero(desktop);
    }
}

TEST_F(StartupProcess, MigrationCompleteSendsNothingWhenTheRuntimeReportedNone) {
    auto& desktop = start();
    ASSERT_TRUE(desktop.connect());
    ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
    json done = desktop.invoke("window", "complete_identity_migration");
    EXPECT_TRUE(done.contains("ok") && done["ok"].is_null()) << done.dump();
    const std::string record = final_record(desktop);
    EXPECT_EQ(record.find("identity-migration-complete"), std::string::npos) << record;
}

TEST_F(StartupProcess, QuitStopsTheRuntimeTreeAndExitsZero) {
    const auto tree_file = dir_.path() / "tree.json";
    auto& desktop = start({{"WYND_STANDIN_SCENARIO", "process-tree"}, {"WYND_STANDIN_TREE_FILE", tree_file.string()}});
    ASSERT_TRUE(desktop.connect());
    ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
    for (int i = 0; i < 100 && slurp(tree_file).empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(slurp(tree_file).empty());
    const auto asked = std::chrono::steady_clock::now();
    quit_and_expect_zero(desktop);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
    EXPECT_NE(desktop.record().find(R"({"type":"emergencyStop","reason":"runtime_stopped"})"), std::string::npos)
        << desktop.record();
    // Every process of the runtime's tree, also those started during the
    // grace period, is gone (the stand-in ignores emergencyStop).
    std::istringstream listed(slurp(tree_file));
    int count = 0;
    for (std::string line; std::getline(listed, line);) {
        if (line.empty()) continue;
        ++count;
        const pid_t pid = static_cast<pid_t>(std::stol(line));
        // An ended process may stay a zombie for a moment until it is reaped.
        for (int i = 0; i < 40 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
        EXPECT_NE(::kill(pid, 0), 0) << "runtime process " << pid << " outlived the quit";
    }
    EXPECT_GE(count, 3);
}

TEST_F(StartupProcess, TwoRestartsWriteOneRequestAndAFailedRestartSendsTheNotice) {
    auto& waiting = start({{"WYND_STANDIN_SCENARIO", "restart-waits"}}, "waits");
    ASSERT_TRUE(waiting.connect());
    ASSERT_TRUE(waiting.log_has("[wynd:boot] sidecar_ready")) << waiting.log();
    for (int i = 0; i < 2; ++i) {
        json reply = waiting.invoke("overlay", "app_restart");
        EXPECT_EQ(reply, json({{"ok", {{"scheduled", true}}}})) << reply.dump();
    }
    // A quit abandons the scheduled restart and goes ahead at once.
    const std::string record = final_record(waiting);
    std::size_t count = 0;
    for (auto at = record.find("restartWhenIdle"); at != std::string::npos; at = record.find("restartWhenIdle", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << record;
    EXPECT_NE(record.find("{\"type\":\"restartWhenIdle\"}\n"), std::string::npos) << record;

    auto& failing = start({{"WYND_STANDIN_SCENARIO", "restart-fails"}}, "fails");
    ASSERT_TRUE(failing.connect());
    ASSERT_TRUE(failing.log_has("[wynd:boot] sidecar_ready")) << failing.log();
    (void)failing.ask({{"op", "evals"}, {"window", "overlay"}});
    EXPECT_EQ(failing.invoke("overlay", "app_restart"), json({{"ok", {{"scheduled", true}}}}));
    std::string evals;
    EXPECT_TRUE(eventually([&] {
        evals += failing.ask({{"op", "evals"}, {"window", "overlay"}}).dump();
        return evals.find("wynd:notice") != std::string::npos;
    }));
    EXPECT_NE(evals.find("Restart is still waiting for Wynd to become idle."), std::string::npos) << evals;
    // `busy` was freed: scheduling works again.
    EXPECT_EQ(failing.invoke("overlay", "app_restart"), json({{"ok", {{"scheduled", true}}}}));
    quit_and_expect_zero(failing);
}

TEST_F(StartupProcess, VersionGateRefusesOldSystemsWithoutRunningTheLoop) {
    auto& desktop = start({{"WYND_HEADLESS_OS_VERSION", "14.6.1"}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    json alert = desktop.alert();
    ASSERT_TRUE(alert.is_object()) << desktop.log();
    EXPECT_EQ(alert["message"], "Wynd requires macOS 15 Sequoia or later");
    EXPECT_NE(alert["detail"].get<std::string>().find("This Mac is running macOS 14.6.1."), std::string::npos);
    EXPECT_TRUE(desktop.ask({{"op", "alert"}, {"button", 1}}).contains("ok"));
    auto status = ended(desktop);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited_with(0)) << *status;
    EXPECT_TRUE(desktop.phases().empty()) << desktop.log();
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(StartupProcess, SecondCopyOffersToQuitTheFirstAndCancelLeavesItRunning) {
    auto& first = start({}, "first");
    ASSERT_TRUE(first.connect());
    ASSERT_TRUE(first.log_has("[wynd:boot] sidecar_ready")) << first.log();
    EXPECT_EQ(slurp(lock_file()), std::to_string(first.process().pid()));

    auto& second = start_from(other_bundle(), {}, "second");
    ASSERT_TRUE(second.connect()) << second.log();
    json alert = second.alert();
    ASSERT_TRUE(alert.is_object()) << second.log();
    EXPECT_EQ(alert["message"], "Quit Wynd to open Wynd?");
    EXPECT_EQ(alert["detail"], "Only one release version of Wynd can run at a time.");
    EXPECT_EQ(alert["buttons"], json({"Quit & Reopen", "Cancel"}));
    EXPECT_TRUE(second.ask({{"op", "alert"}, {"button", 1}}).contains("ok"));
    auto status = ended(second);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited_with(0)) << *status;
    EXPECT_EQ(slurp(lock_file()), std::to_string(first.process().pid()));
    EXPECT_TRUE(first.ask({{"op", "windows"}}).contains("ok"));

    // Quit & Reopen: the first quits in order and the second takes over.
    auto& third = start_from(other_bundle(), {}, "third");
    ASSERT_TRUE(third.connect()) << third.log();
    ASSERT_TRUE(third.alert().is_object()) << third.log();
    EXPECT_TRUE(third.ask({{"op", "alert"}, {"button", 0}}).contains("ok"));
    auto first_status = ended(first);
    ASSERT_TRUE(first_status);
    EXPECT_TRUE(first_status->exited_with(0)) << *first_status << "\n" << first.log();
    ASSERT_TRUE(third.log_has("[wynd:boot] setup_start")) << third.log();
    EXPECT_EQ(slurp(lock_file()), std::to_string(third.process().pid()));
    quit_and_expect_zero(third);
}

TEST_F(StartupProcess, SecondLaunchOfTheSameCopyHandsItsUrlsToTheRunningOne) {
    auto& first = start({}, "first");
    ASSERT_TRUE(first.connect());
    ASSERT_TRUE(first.log_has("[wynd:boot] sidecar_ready")) << first.log();
    EXPECT_TRUE(std::filesystem::exists(home() / ".wynd/desktop.sock"));

    // One list of URLs handed over, and `reopens` plain reopens.
    const auto handed = [](int reopens) {
        json opened = json::object();
        opened["urls"] = json::array({json::array({"wynd://open?code=1", "wynd://second"})});
        opened["reopens"] = reopens;
        return opened;
    };
    struct Case {
        std::string name;
        std::vector<std::string> args;
        json opened;  // what the running copy was handed so far
    } cases[] = {
        {"with URLs", {"--relaunch-activate", "wynd://open?code=1", "not-a-url", "wynd://second"},
         handed(0)},
        {"plain reopen", {}, handed(1)},
    };
    int launch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& again = start_from(bundle_, {}, "again-" + std::to_string(launch++), c.args);
        auto status = ended(again);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited_with(0)) << *status << "\n" << again.log();
        EXPECT_TRUE(again.phases().empty()) << again.log();
        json opened;
        EXPECT_TRUE(eventually([&] {
            opened = first.ask({{"op", "opened"}});
            return opened.contains("ok") && opened["ok"] == c.opened;
        })) << opened.dump();
    }
    EXPECT_EQ(slurp(lock_file()), std::to_string(first.process().pid()));
    quit_and_expect_zero(first);
    EXPECT_FALSE(std::filesystem::exists(home() / ".wynd/desktop.sock"));
}

TEST_F(StartupProcess, ALaunchHandedToACopyThatIsQuittingStartsInItsPlace) {
    // A runtime that ignores every request to stop: the quit waits out the
    // grace period before the runtime is killed, and the copy ends only then.
    auto& first = start({{"WYND_STANDIN_SCENARIO", "stubborn"}}, "first");
    ASSERT_TRUE(first.connect());
    ASSERT_TRUE(first.log_has("[wynd:boot] sidecar_ready")) << first.log();
    EXPECT_TRUE(first.ask({{"op", "quit"}}).contains("ok"));
    // The quit is under way once the runtime has been told to stop.
    ASSERT_TRUE(eventually([&] { return first.record().find("emergencyStop") != std::string::npos; }))
        << first.record();

    auto& second = start_from(bundle_, {}, "second", {"wynd://open?code=2"});
    ASSERT_TRUE(second.connect()) << second.log();
    // The first copy ends with its orderly quit; the second one then holds
    // the lock, runs, and opens its own URLs.
    auto first_status = ended(first);
    ASSERT_TRUE(first_status);
    EXPECT_TRUE(first_status->exited_with(0)) << *first_status << "\n" << first.log();
    ASSERT_TRUE(second.log_has("[wynd:boot] sidecar_ready")) << second.log();
    EXPECT_EQ(slurp(lock_file()), std::to_string(second.process().pid()));
    json opened;
    EXPECT_TRUE(eventually([&] {
        opened = second.ask({{"op", "opened"}});
        return opened.contains("ok") && opened["ok"]["urls"] == json::array({json::array({"wynd://open?code=2"})});
    })) << opened.dump();
    EXPECT_EQ(second.ask({{"op", "alerts"}}), json({{"ok", nullptr}})) << second.log();
    quit_and_expect_zero(second);
}

// Whether `signal` is in the named mask line ("SigIgn", "SigCgt") of the
// process's status.
bool signal_in_mask(pid_t pid, const std::string& mask, int signal) {
    std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(mask + ":")) continue;
        const auto bits = std::stoull(line.substr(mask.size() + 1), nullptr, 16);
        return (bits >> (signal - 1)) & 1U;
    }
    ADD_FAILURE() << "no " << mask << " line for " << pid;
    return false;
}

TEST_F(StartupProcess, HangUpQuitsInOrderUnlessTheProcessWasStartedIgnoringIt) {
    {
        SCOPED_TRACE("SIGHUP");
        auto& desktop = start({}, "hangup");
        ASSERT_TRUE(desktop.connect());
        ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
        EXPECT_TRUE(signal_in_mask(desktop.process().pid(), "SigCgt", SIGHUP));
        desktop.process().signal(SIGHUP);
        auto status = ended(desktop);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited_with(0)) << *status << "\n" << desktop.log();
        // The quit path ran: the runtime was stopped, the loop ended and
        // the launch socket went with the lock.
        EXPECT_NE(desktop.record().find(R"({"type":"emergencyStop","reason":"runtime_stopped"})"), std::string::npos)
            << desktop.record();
        EXPECT_FALSE(std::filesystem::exists(home() / ".wynd/desktop.sock"));
    }
    {
        SCOPED_TRACE("started ignoring SIGHUP");
        // The child inherits the ignored disposition across exec, as under nohup.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
        auto& desktop = start({}, "nohup");
        ::sigaction(SIGHUP, &previous, nullptr);
        ASSERT_TRUE(desktop.connect());
        ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
        EXPECT_TRUE(signal_in_mask(desktop.process().pid(), "SigIgn", SIGHUP));
        EXPECT_FALSE(signal_in_mask(desktop.process().pid(), "SigCgt", SIGHUP));
        desktop.process().signal(SIGHUP);
        EXPECT_FALSE(desktop.process().wait(1s)) << desktop.log();
        EXPECT_TRUE(desktop.ask({{"op", "alerts"}}).contains("ok"));
        EXPECT_EQ(desktop.record().find("emergencyStop"), std::string::npos) << desktop.record();
        (void)final_record(desktop);  // the ordinary quit still ends it with 0
    }
}

TEST_F(StartupProcess, LockHeldByUtilLinuxFlockRefusesWithTheStartingAlert) {
    std::filesystem::create_directories(lock_file().parent_path());
    ChildProcess::Options options;
    options.argv = {"/usr/bin/flock", "--no-fork", lock_file().string(), "/bin/sh", "-c", "echo ready; exec cat"};
    ChildProcess holder(std::move(options));
    ASSERT_TRUE(holder.read_line(10s));

    auto& desktop = start();
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    json alert = desktop.alert();
    ASSERT_TRUE(alert.is_object()) << desktop.log();
    EXPECT_EQ(alert["message"], "Couldn\u2019t open Wynd");
    EXPECT_EQ(alert["detail"], "Another version of Wynd is starting. Close it and try again.");
    EXPECT_EQ(alert["buttons"], json({"OK"}));
    EXPECT_TRUE(desktop.ask({{"op", "alert"}, {"button", 0}}).contains("ok"));
    auto status = ended(desktop);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited_with(0)) << *status;
    EXPECT_TRUE(desktop.phases().empty());
    holder.close_stdin();
    EXPECT_TRUE(holder.wait(10s));
}

TEST_F(StartupProcess, SwapModeExitsWithItsStatusBeforeAnythingElse) {
    std::filesystem::create_directories(dir_.path() / "a");
    std::filesystem::create_directories(dir_.path() / "b");
    std::ofstream(dir_.path() / "a/marker") << "a";
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--swap-paths", (dir_.path() / "a").string(), (dir_.path() / "b").string()}, 0},
        {{"--swap-paths", (dir_.path() / "a").string()}, 1},
    };
    for (const auto& c : cases) {
        StartupDesktop desktop(dir_.path(), bundle_, "swap", {}, c.args);
        auto status = desktop.process().wait(20s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited_with(c.status)) << *status << "\n" << desktop.log();
        EXPECT_TRUE(desktop.phases().empty());
    }
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "b/marker"));
}

}  // namespace
}  // namespace wynd::testing
