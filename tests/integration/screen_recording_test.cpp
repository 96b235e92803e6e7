// Screen Recording against the headless privacy model: the request's probe
// outcomes on the injectable clock, the capture gates, and the reset and
// repair runs of a stand-in for the privacy database's tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <unistd.h>

#include <wynd/build_settings.hpp>

#include "base/clock.hpp"
#include "integration/support/permission_app.hpp"
#include "permissions/permission_telemetry/facts.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using Json = shell::Json;
using Lines = std::vector<std::string>;

const std::string DECLINED_MESSAGE =
    "Screen Recording access is not granted yet. Complete the macOS permission flow, then check access again.";
const std::string SETTINGS = std::string(screen_recording::SETTINGS_URL);

std::string checked(const char* action, const char* status, bool pending, bool restart, const char* kind = nullptr) {
    permission_telemetry::Fact fact{.event = "checked", .permission = "screen_recording", .action = action,
                                    .status = status};
    if (kind) fact.error_kind = kind;
    fact.request_pending = pending;
    fact.restart_required = restart;
    return permission_telemetry::line(fact);
}

std::string denied(const char* operation, bool restart) {
    permission_telemetry::Fact fact{.event = "denied", .permission = "screen_recording", .operation = operation,
                                    .status = "notGranted"};
    fact.restart_required = restart;
    return permission_telemetry::line(fact);
}

struct ProbeCase {
    const char* name;
    bool granted_before;
    platform::ProbeAnswer answer;
    platform::OsVersion os{15, 0, 0};
    // The page's reply's members that matter, the panes opened, the fact.
    Json reply;
    std::vector<std::string> opened;
    std::string fact;
    int probes = 1;
};

TEST(ScreenRecordingRequest, EachProbeOutcomeAnswersOpensAndReports) {
    const ProbeCase cases[] = {
        {"granted already", true, platform::ProbeContent{}, {15, 0, 0},
         {{"ok", {{"permission", "granted"}, {"requestPending", false}, {"restartRequired", false}}}}, {},
         checked("request", "granted", false, false), 0},
        {"declined", false, platform::ProbeError{"SCStreamErrorDomain", -3801, "The user declined."}, {15, 0, 0},
         {{"ok", {{"permission", "notGranted"}, {"requestPending", false}, {"restartRequired", false}}}}, {SETTINGS},
         checked("request", "notGranted", false, false)},
        {"granted, not yet trusted", false, platform::ProbeContent{}, {15, 0, 0},
         {{"ok", {{"permission", "notGranted"}, {"requestPending", false}, {"restartRequired", true}}}}, {},
         checked("request", "notGranted", false, true)},
        {"another error", false, platform::ProbeError{"NSOSStatusErrorDomain", -50, "The call failed."}, {15, 0, 0},
         {{"err", {{"code", -50}, {"domain", "NSOSStatusErrorDomain"}, {"kind", "request"}, {"message", "The call failed."}}}},
         {}, checked("request", "notGranted", false, false, "request")},
        {"neither", false, platform::ProbeNothing{}, {15, 0, 0},
         {{"err", {{"kind", "request"}, {"message", "macOS returned no Screen Recording request result."}}}}, {},
         checked("request", "notGranted", false, false, "request")},
        {"below 12.3", false, platform::ProbeContent{}, {12, 2, 0},
         {{"ok", {{"permission", "notGranted"}, {"requestPending", false}, {"restartRequired", false}}}}, {SETTINGS},
         checked("request", "notGranted", false, false), 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PermissionApp t;
        auto& privacy = t.desktop->privacy();
        privacy.set_screen_capture_allowed(row.granted_before);
        privacy.set_legacy_answer(false);
        privacy.set_probe({row.answer});
        t.desktop->os_version().set(row.os);
        Json reply = t.call("screen_recording_request");
        if (reply.contains("ok")) {
            Json expected = row.reply["ok"];
            for (auto& [key, value] : expected.items()) EXPECT_EQ(reply["ok"][key], value) << key;
            EXPECT_EQ(reply["ok"]["app"]["bundleId"], nullptr);
            EXPECT_EQ(reply["ok"]["app"]["name"], "Wynd");
        } else {
            EXPECT_EQ(reply.dump(), row.reply.dump());
        }
        EXPECT_EQ(t.desktop->workspace().opened_outside(), row.opened);
        EXPECT_EQ(t.lines(), Lines{row.fact});
        EXPECT_EQ(privacy.counts().probes, row.probes);
        EXPECT_EQ(privacy.counts().legacy_requests, row.os.major < 15 ? 1 : 0);
        EXPECT_EQ(screen_recording::MUTATION.load(), 0);
    }
}

class SilentProbe : public ::testing::Test {
protected:
    void SetUp() override {
        t.desktop->privacy().set_screen_capture_allowed(false);
        t.desktop->privacy().set_probe({std::nullopt});
        base::set_default_clock(&clock);
    }
    void TearDown() override { base::set_default_clock(nullptr); }

    // Runs `work` on another thread and lets time pass until it ends: the
    // probe never answers, so only its 20 s wait can end it.
    template <class F>
    auto after_twenty_seconds(F work) {
        auto started = clock.now();
        auto running = std::async(std::launch::async, std::move(work));
        while (running.wait_for(1ms) != std::future_status::ready) clock.advance(1s);
        EXPECT_GE(clock.now() - started, 20s);
        return running.get();
    }

    PermissionApp t;
    base::ManualClock clock;
};

TEST_F(SilentProbe, ATimedOutRequestHoldsOffOthersUntilItsLateCompletion) {
    auto requested = after_twenty_seconds([&] { return screen_recording::operate(*t.app, "request"); });
    ASSERT_FALSE(requested);
    EXPECT_EQ(requested.error().to_json().dump(),
              R"({"kind":"timeout","message":"macOS has not finished the Screen Recording request. Complete any system prompt, then check access before retrying."})");
    EXPECT_EQ(t.desktop->workspace().opened_outside(), std::vector<std::string>{}) << "a timeout opens nothing";
    EXPECT_EQ(t.lines(), Lines{checked("request", "notGranted", true, false, "timeout")});
    EXPECT_EQ(screen_recording::read(*t.app).request_pending, true);

    for (const char* word : {"request", "disable", "repair"}) {
        auto busy = screen_recording::operate(*t.app, word);
        ASSERT_FALSE(busy) << word;
        EXPECT_EQ(busy.error().message,
                  "A Screen Recording request or permission change is already in progress. Check access before trying again.");
    }
    (void)t.lines();
    // The prompt is answered at last; a second call of the completion does nothing.
    EXPECT_EQ(t.desktop->privacy().complete_probes(platform::ProbeContent{}, 2), 1u);
    EXPECT_EQ(screen_recording::MUTATION.load(), 0);
    EXPECT_EQ(screen_recording::RESTART_REQUIRED.load(), 1);
    auto read = screen_recording::operate(*t.app, "read");
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["requestPending"], false);
    EXPECT_EQ((*read)["restartRequired"], true);
}

TEST_F(SilentProbe, ACaptureWhoseRequestTimedOutGetsNoDeniedFact) {
    auto gate = after_twenty_seconds([&] { return screen_recording::request_access(*t.app, "capture"); });
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().kind, "timeout");
    EXPECT_EQ(t.lines(), Lines{checked("request", "notGranted", true, false, "timeout")});
    t.desktop->privacy().complete_probes(platform::ProbeNothing{});
}

TEST(ScreenRecordingGates, ADeclinedCaptureIsDeniedAndRequireNeverAsks) {
    PermissionApp t;
    auto& privacy = t.desktop->privacy();
    privacy.set_screen_capture_allowed(false);
    privacy.set_probe({platform::ProbeError{"SCStreamErrorDomain", -3801, "declined"}});
    auto gate = screen_recording::request_access(*t.app, "capture");
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().to_json().dump(),
              R"({"code":-3801,"domain":"SCStreamErrorDomain","kind":"permission","message":")" + DECLINED_MESSAGE + "\"}");
    EXPECT_EQ(t.lines(),
              (Lines{checked("request", "notGranted", false, false, "permission"), denied("capture", false)}));

    // Granted by the prompt but not usable before a restart.
    privacy.set_probe({platform::ProbeContent{}});
    gate = screen_recording::request_access(*t.app, "annotation_check");
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().kind, "restartRequired");
    EXPECT_EQ(gate.error().message,
              "Screen Recording is on for Wynd, but macOS applies it after Wynd restarts. Quit and reopen Wynd.");
    EXPECT_EQ(t.lines(), (Lines{checked("request", "notGranted", false, true), denied("annotation_check", true)}));

    int probes = privacy.counts().probes;
    gate = screen_recording::require_access(*t.app, "annotation_capture");
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().kind, "restartRequired");
    EXPECT_EQ(privacy.counts().probes, probes) << "require_access never asks";
    EXPECT_EQ(t.lines(), Lines{denied("annotation_capture", true)});

    privacy.set_screen_capture_allowed(true);
    EXPECT_TRUE(screen_recording::request_access(*t.app, "capture"));
    EXPECT_TRUE(screen_recording::require_access(*t.app, "capture"));
    EXPECT_EQ(t.lines(), Lines{}) << "usable access sends nothing";
}

// ---- reset and repair ------------------------------------------------------

// A stand-in for the privacy database's tool: it logs its arguments and its
// pid, then exits with `code`, hangs, or waits for a file.
std::filesystem::path tool(const TempDir& dir, const std::string& behaviour) {
    auto path = dir / "tccutil";
    std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << (dir / "args").string() << "'\necho $$ >> '"
                        << (dir / "pids").string() << "'\n" << behaviour << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The children of this process whose command name is one of `names`, as
// "<pid> <name> <state>".
Lines children_named(const std::vector<std::string>& names) {
    Lines found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // pid (comm) state ppid …; the name may hold spaces, so split at the last ')'.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        const std::string name = stat.substr(open + 1, close - open - 1);
        if (ppid == self && std::find(names.begin(), names.end(), name) != names.end())
            found.push_back(entry.path().filename().string() + " " + name + " " + state);
    }
    return found;
}

Lines read_lines(const std::filesystem::path& path) {
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Json reset(const std::string& id, const char* outcome, const char* message = nullptr) {
    Json out = {{"bundleId", id}};
    if (message) out["message"] = message;
    out["outcome"] = outcome;
    return out;
}

const std::string DEV = WYND_DEV_BUNDLE_ID, CANONICAL = WYND_BUNDLE_ID;
const std::string BETA = WYND_RETIRED_BETA_BUNDLE_ID, NIGHTLY = WYND_RETIRED_NIGHTLY_BUNDLE_ID;
const char* NOT_CONFIRMED =
    "macOS did not confirm a reset for this identity. It may no longer be registered; check access again before retrying.";

struct ResetCase {
    const char* name;
    std::optional<std::string> identity;
    bool granted;
    std::string behaviour;  // the tool's last line; empty: no tool at all
    const char* word;
    std::uint8_t restart_before;
    Json reply;  // the whole repair reply without its status, or the error record
    Lines runs;  // the tool's arguments, run by run
    std::uint8_t restart_after;
};

TEST(ScreenRecordingReset, DisableAndRepairRunTheToolAsTheIdentityNeeds) {
    const ResetCase cases[] = {
        {"granted", CANONICAL, true, "exit 0", "repair", 1, {{"preservedGrant", true}, {"resets", Json::array()}}, {}, 1},
        {"development", DEV, false, "exit 0", "repair", 0,
         {{"preservedGrant", false}, {"resets", {reset(DEV, "reset")}}}, {"reset ScreenCapture " + DEV}, 0},
        {"canonical", CANONICAL, false, "exit 0", "repair", 1,
         {{"preservedGrant", false},
          {"resets", {reset(BETA, "reset"), reset(NIGHTLY, "reset"), reset(CANONICAL, "reset")}}},
         {"reset ScreenCapture " + BETA, "reset ScreenCapture " + NIGHTLY, "reset ScreenCapture " + CANONICAL}, 0},
        {"canonical, the tool refusing", CANONICAL, false, "exit 1", "repair", 1,
         {{"preservedGrant", false},
          {"resets", {reset(BETA, "failed", NOT_CONFIRMED), reset(NIGHTLY, "failed", NOT_CONFIRMED),
                      reset(CANONICAL, "failed", NOT_CONFIRMED)}}},
         {"reset ScreenCapture " + BETA, "reset ScreenCapture " + NIGHTLY, "reset ScreenCapture " + CANONICAL}, 1},
        {"disable", CANONICAL, false, "exit 0", "disable", 1, nullptr, {"reset ScreenCapture " + CANONICAL}, 0},
        {"disable, the tool refusing", CANONICAL, false, "exit 1", "disable", 1,
         {{"kind", "repair"}, {"message", NOT_CONFIRMED}}, {"reset ScreenCapture " + CANONICAL}, 1},
        {"disable without the tool", CANONICAL, false, "", "disable", 1,
         {{"kind", "repair"}, {"message", "Screen Recording repair could not start."}}, {}, 1},
        {"no identity", std::nullopt, false, "exit 0", "repair", 0,
         {{"kind", "repair"},
          {"message", "The running application has no bundle identity. Install a signed Wynd application before "
                      "changing Screen Recording permissions."}},
         {}, 0},
        {"unknown identity", "com.example.other", false, "exit 0", "disable", 0,
         {{"kind", "repair"}, {"message", "Screen Recording changes are available only for known Wynd application identities."}},
         {}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PermissionApp t;
        TempDir dir("wynd-tccutil");
        screen_recording::set_tccutil(row.behaviour.empty() ? dir / "missing" : tool(dir, row.behaviour));
        permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{"/Applications/Wynd.app", row.identity});
        t.desktop->privacy().set_screen_capture_allowed(row.granted);
        screen_recording::RESTART_REQUIRED.store(row.restart_before);
        auto result = screen_recording::operate(*t.app, row.word);
        if (result && row.reply.is_object() && row.reply.contains("resets")) {
            Json got = *result;
            EXPECT_TRUE(got.contains("status"));
            got.erase("status");
            EXPECT_EQ(got.dump(), row.reply.dump());
        } else if (result) {
            EXPECT_TRUE(row.reply.is_null()) << result->dump();
            EXPECT_EQ((*result)["restartRequired"], false);
        } else {
            EXPECT_EQ(result.error().to_json().dump(), row.reply.dump());
        }
        EXPECT_EQ(read_lines(dir / "args"), row.runs);
        EXPECT_EQ(screen_recording::RESTART_REQUIRED.load(), row.restart_after);
        EXPECT_EQ(screen_recording::MUTATION.load(), 0);
        EXPECT_EQ(t.lines().size(), 1u) << "one fact";
    }
    screen_recording::set_tccutil("/usr/bin/tccutil");
}

TEST(ScreenRecordingReset, AGrantBeforeTheNextIdentityStopsTheRepair) {
    PermissionApp t;
    TempDir dir("wynd-tccutil");
    auto go = dir / "go";
    screen_recording::set_tccutil(tool(dir, "while [ ! -f '" + go.string() + "' ]; do sleep 0.01; done"));
    permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{"/Applications/Wynd.app", CANONICAL});
    t.desktop->privacy().set_screen_capture_allowed(false);
    auto repaired = std::async(std::launch::async, [&] { return screen_recording::operate(*t.app, "repair"); });
    while (read_lines(dir / "args").empty()) std::this_thread::sleep_for(5ms);
    t.desktop->privacy().set_screen_capture_allowed(true);
    std::ofstream(go) << "";
    auto result = repaired.get();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["preservedGrant"], true);
    EXPECT_EQ((*result)["resets"].dump(), Json::array({reset(BETA, "reset")}).dump());
    EXPECT_EQ(read_lines(dir / "args").size(), 1u);
    EXPECT_EQ(screen_recording::MUTATION.load(), 0);
    screen_recording::set_tccutil("/usr/bin/tccutil");
}

TEST(ScreenRecordingReset, AHungToolTimesOutAndIsKilledAndReaped) {
    PermissionApp t;
    TempDir dir("wynd-tccutil");
    screen_recording::set_tccutil(tool(dir, "exec sleep 30"));
    permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{"/Applications/Wynd.app", DEV});
    t.desktop->privacy().set_screen_capture_allowed(false);
    screen_recording::RESTART_REQUIRED.store(1);
    auto started = std::chrono::steady_clock::now();
    auto result = screen_recording::operate(*t.app, "disable");
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_json().dump(),
              R"({"kind":"timeout","message":"Screen Recording repair timed out. No permission grant can be assumed to have changed."})");
    EXPECT_GE(took, 5s);
    // No child of ours runs the tool any more, alive or a zombie. On a very
    // busy machine the tool may be killed before its first line, so the pid
    // it writes is checked only when it wrote one.
    EXPECT_EQ(children_named({"tccutil", "sleep"}), Lines{}) << "killed and reaped";
    auto pids = read_lines(dir / "pids");
    ASSERT_LE(pids.size(), 1u);
    if (!pids.empty()) {
        EXPECT_FALSE(alive(std::stoi(pids[0]))) << "killed and waited for: no zombie left";
        EXPECT_FALSE(std::filesystem::exists("/proc/" + pids[0])) << "reaped";
    }
    EXPECT_EQ(screen_recording::RESTART_REQUIRED.load(), 1);
    EXPECT_EQ(screen_recording::MUTATION.load(), 0);
    screen_recording::set_tccutil("/usr/bin/tccutil");
}

}  // namespace
}  // namespace wynd::testing
