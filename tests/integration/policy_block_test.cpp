// A policy that newly blocks the running version, served over real HTTPS to
// an application whose runtime is the real stand-in: the runtime is told
// why it stops and is gone, every window but the recovery window is
// destroyed, and the application answers only what a blocked application
// may; and the recovery window's installer command on the headless desktop.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <thread>

#include "app/relaunch/pending_focus.hpp"
#include "backends/headless/headless.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/permission_app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/policy_check.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using Json = shell::Json;

const std::string kPolicy = "/v1/stable/policy.json";
const std::string kRecoveryPage = "wynd-page://localhost/recovery.html";

updater::Environment environment_on(const HttpsFeed& feed, std::string endpoint) {
    updater::Environment environment;
    environment.registry = std::make_shared<const nlohmann::ordered_json>(
        nlohmann::ordered_json{{"channels", {{"stable", {{"updates", {{"endpoint", std::move(endpoint)}}}}}}}});
    environment.build_channel = "stable";
    environment.running_version = "1.3.0";
    environment.ca_file = feed.ca_file();
    environment.policy_base = "https://localhost:" + std::to_string(feed.port());
    return environment;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(PolicyBlock, ANewlyBlockingPolicyStopsTheRuntimeAndLeavesOnlyTheRecoveryWindow) {
    HttpsFeed feed;
    MinisignPair keys;
    TempDir home("wynd-block");
    PermissionApp t;
    auto& app = *t.app;
    app.manage<updater::Updates>(
        updater::Updates::with_preference({"stable", false, true}, environment_on(feed, feed.url("/latest.json"))));
    app.manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
        home.path() / "update-policy-stable.json", keys.settings_key(), "1.3.0", "stable", std::nullopt, true, false});
    for (const char* label : {"window", "overlay"}) {
        ASSERT_TRUE(app.create_window({.label = label, .url = "wynd-page://localhost/" + std::string(label) + ".html"}));
    }
    pid_t runtime = 0;
    {
        auto slot = t.runtime->host.lock();
        ASSERT_TRUE(slot && **slot);
        runtime = (**slot)->pid();
    }
    ASSERT_TRUE(process_alive(runtime));
    feed.serve(kPolicy, keys.envelope(R"({"schemaVersion":1,"channel":"stable","revision":7,"minimumVersion":"2.0.0"})"));

    relaunch::PENDING_FOCUS = true;
    auto checked = std::async(std::launch::async, [app] { return update_enforcement::check_policy(app); });
    bool stopping_seen = false;
    while (checked.wait_for(0ms) != std::future_status::ready) {
        app.turn_loop_for(5ms);
        stopping_seen = stopping_seen || update_enforcement::snapshot(app).phase == "stopping";
    }
    const auto started = std::chrono::steady_clock::now();
    auto outcome = checked.get();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(stopping_seen);
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "stopping");
    EXPECT_TRUE(update_enforcement::is_blocked(app));

    // The runtime was told why, and it is gone within the grace period.
    const std::string stop_line = R"({"type":"emergencyStop","reason":"update_required"})";
    auto received = t.standin.received(1);
    EXPECT_EQ(std::ranges::count(received, stop_line), 1) << Json(received).dump();
    while (process_alive(runtime) && std::chrono::steady_clock::now() - started < 6s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_alive(runtime));
    {
        auto slot = t.runtime->host.lock();
        ASSERT_TRUE(slot);
        EXPECT_FALSE(**slot);
    }

    // Only the recovery window is left, as the table of its properties says.
    app.turn_loop_for(20ms);
    const auto windows = t.desktop->windows();
    ASSERT_EQ(windows.size(), 1u);
    const auto& recovery = windows.front();
    EXPECT_EQ(recovery.label, "update-recovery");
    EXPECT_EQ(recovery.title, "Update Wynd");
    EXPECT_EQ(recovery.frame.width, 1000);
    EXPECT_EQ(recovery.frame.height, 628);
    EXPECT_TRUE(recovery.visible);
    EXPECT_TRUE(recovery.focused);  // the relaunch's focus request was pending
    EXPECT_FALSE(relaunch::PENDING_FOCUS);
    EXPECT_EQ(*app.get_webview_window("update-recovery")->url(), kRecoveryPage);
    const auto scripts = t.desktop->webview("update-recovery")->init_scripts;
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), update_enforcement::recovery_script());
    // Own pages only.
    for (const auto& [url, allowed] : std::vector<std::pair<std::string, bool>>{
             {"wynd-page://localhost/index.html", true}, {"https://elsewhere.example/", false}}) {
        auto answer = headless::handle_control_line(
            *t.desktop, Json{{"op", "navigate"}, {"window", "update-recovery"}, {"url", url}}.dump());
        EXPECT_EQ(answer, (Json{{"ok", allowed}}.dump())) << url;
    }

    // Showing it again creates nothing new.
    ASSERT_TRUE(update_enforcement::show_recovery(app));
    EXPECT_EQ(t.desktop->windows().size(), 1u);

    // The recovery page reads the state through its grant; anything else is
    // refused while blocked.
    auto state = headless::handle_control_line(
        *t.desktop, Json{{"op", "invoke"}, {"window", "update-recovery"}, {"url", kRecoveryPage},
                         {"command", "read_update_state"}, {"args", Json::object()}}.dump());
    auto read = Json::parse(state);
    ASSERT_TRUE(read.contains("ok")) << state;
    EXPECT_EQ(read["ok"]["blocked"], true);
    EXPECT_EQ(read["ok"]["revision"], 7);
    EXPECT_EQ(read["ok"]["minimumVersion"], "2.0.0");
    const auto refused = Json{{"err", "An update is required to continue using Wynd."}}.dump();
    EXPECT_EQ(t.call("network_read").dump(), refused);
    EXPECT_EQ(t.call("capture_wynd", Json::object(), "update-recovery", kRecoveryPage).dump().find("\"ok\""),
              std::string::npos);
}

TEST(RecoveryInstaller, OpensTheRunningChannelsInstallerDownload) {
    struct Case {
        const char* name;
        std::string endpoint;
        std::optional<Json> answer;  // what the desktop answers opening
        std::string reply;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"opened", "https://updates.example/v1/stable/latest.json", true, R"({"ok":null})",
         {"https://updates.example/v1/stable/latest.dmg"}},
        {"declined", "https://updates.example/v1/stable/latest.json", false,
         R"({"err":"Could not open the manual installer download."})", {"https://updates.example/v1/stable/latest.dmg"}},
        {"the opener failed to start", "https://updates.example/v1/stable/latest.json", Json("No opener here."),
         R"({"err":"No opener here."})", {"https://updates.example/v1/stable/latest.dmg"}},
        {"a feed that is not latest.json", "https://updates.example/v1/stable/feed.json", std::nullopt,
         R"({"err":"Wynd has no manual installer for this channel."})", {}},
    };
    HttpsFeed feed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionApp t;
        t.app->manage<updater::Updates>(
            updater::Updates::with_preference({"stable", false, true}, environment_on(feed, c.endpoint)));
        t.app->manage<update_enforcement::Enforcement>();
        t.app->state<update_enforcement::Enforcement>().blocked = true;
        if (c.answer) {
            EXPECT_EQ(headless::handle_control_line(*t.desktop, Json{{"op", "open_answer"}, {"answer", *c.answer}}.dump()),
                      R"({"ok":null})");
        }
        EXPECT_EQ(t.call("open_update_installer", Json::object(), "update-recovery", kRecoveryPage).dump(), c.reply);
        EXPECT_EQ(t.desktop->workspace().opened_outside(), c.opened);
    }
}

}  // namespace
}  // namespace wynd::testing
