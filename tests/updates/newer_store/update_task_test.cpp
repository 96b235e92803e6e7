// The newer-store update task end to end: real feeds over HTTPS on
// loopback, the headless desktop recording what is opened outside, the
// orderly quit, and the pauses between failed checks on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <wynd/build_settings.hpp>

#include "app/startup_alert/choose.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/headless_app.hpp"
#include "common/https_feed.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "main/startup/quit_restart.hpp"
#include "runtime/desktop.hpp"
#include "runtime/refusal.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/alert.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/newer_store/update.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::newer_store {
namespace {

using namespace std::chrono_literals;

const std::string kStable = "/v1/stable/latest.json";
const std::string kBeta = "/v1/beta/latest.json";
const std::string kNightly = "/v1/nightly/latest.json";
const std::string kArchive = "/missing.tar.gz";  // what an installation downloads
// The offered archive is missing on the local server, so the installation
// fails at its download, before anything is stopped.
const std::string kInstallFailed =
    "Wynd could not install its update: Download request failed with status: 404 Not Found\n";

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class UpdateTask : public ::testing::Test {
protected:
    void SetUp() override {
        dir.emplace("wynd-update-task");
        ASSERT_NO_THROW(harness.start_app());
        auto created = Desktop::create(std::nullopt);
        ASSERT_TRUE(created);
        app().manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*created)));
        app().manage<Restart>();
        app().manage<Lifecycle>(app_lifecycle());
        app().manage<update_enforcement::Enforcement>();
        // A channel switch starts a background check of its own; these tests
        // watch the task's own requests, so it is only counted.
        background_checks = 0;
        update_enforcement::set_background_check_for_testing(
            [this](update_enforcement::Trigger) { ++background_checks; });
        stderr_capture.emplace();
    }
    void TearDown() override {
        update_enforcement::set_background_check_for_testing({});
        stderr_capture.reset();
        startup_alert::set_presenter(nullptr);
        // Whatever the task left for the main thread runs before the
        // application goes.
        if (harness.application) app().turn_loop_for(20ms);
    }

    std::atomic<int> background_checks{0};

    shell::AppHandle app() const { return *harness.app; }
    headless::HeadlessDesktop& desktop() const { return dynamic_cast<headless::HeadlessDesktop&>(app().backend()); }

    // The updater follows `selected` on the local feeds; `build_channel`
    // "dev" is a build without updates.
    void follow(const std::string& selected, std::string build_channel = "stable", bool writable = true) {
        auto channel = [&](const std::string& path, const char* floor) {
            return nlohmann::ordered_json{{"updates", {{"endpoint", feed.url(path)}, {"canonicalVersionFloor", floor}}}};
        };
        nlohmann::ordered_json registry{{"channels",
                                 {{"dev", nlohmann::ordered_json::object()},
                                  {"nightly", channel(kNightly, "0.1.3-nightly.0")},
                                  {"beta", channel(kBeta, "0.1.3-beta.0")},
                                  {"stable", channel(kStable, "0.1.4")}}}};
        updater::Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(std::move(registry));
        environment.build_channel = std::move(build_channel);
        environment.running_version = "1.3.0";
        environment.ca_file = feed.ca_file();
        if (!writable) std::ofstream(dir->path() / "config") << "a file where the folder should be";
        environment.preference_path = preference_path();
        app().manage<updater::Updates>(updater::Updates::with_preference({selected, false, false}, environment));
    }
    std::string release(const std::string& version) {
        return nlohmann::ordered_json{{"version", version}, {"url", feed.url(kArchive)}, {"signature", "s"}}.dump();
    }
    std::filesystem::path preference_path() const { return dir->path() / "config" / "update-channel.json"; }
    updater::UpdateState update_state() const { return **app().state<updater::Updates>().state().lock(); }

    // Serves the loop on this (the main) thread until `done` holds.
    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            app().turn_loop_for(5ms);
        }
        return true;
    }
    bool quit_in_order() {
        auto& state = app().state<Desktop>();
        return eventually([&] { return state.exited.load(); }) && state.quit_requested.load();
    }
    std::vector<std::string> stderr_lines() { return stderr_capture->lines(); }
    bool printed(const std::string& line) {
        const auto all = stderr_lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    testing::HttpsFeed feed;
    std::optional<testing::TempDir> dir;
    testing::HeadlessApp harness;
    std::optional<testing::StderrCapture> stderr_capture;
};

// Three failed checks 1 s apart end at the download page; a third check that
// succeeds installs what it offers instead (here the installation fails, so
// the download page follows all the same).
TEST_F(UpdateTask, FailedChecksAreRetriedOneSecondApart) {
    for (const int failures : {3, 2}) {
        SCOPED_TRACE(std::to_string(failures) + " failed checks");
        if (failures == 2) {
            TearDown();
            feed.remove(kStable);
            SetUp();
        }
        follow("stable");
        feed.serve(kStable, release("1.4.0"));
        feed.set_status(kStable, 500);
        startup_alert::show_update_progress();
        const auto earlier = feed.count(kStable);
        const auto checks = [&] { return feed.count(kStable) - earlier; };
        base::ManualClock clock;
        std::atomic<bool> done{false};
        std::thread task([&] {
            macos::update(app(), std::nullopt, clock);
            done = true;
        });
        for (std::size_t pause = 1; pause <= 2; ++pause) {
            const bool paused = eventually([&] { return checks() == pause && clock.waits_begun() == pause; });
            EXPECT_TRUE(paused) << "check " << pause << " did not fail into a pause";
            if (!paused) break;
            EXPECT_TRUE(desktop().workspace().opened_outside().empty());
            clock.advance(999ms);
            app().turn_loop_for(100ms);
            EXPECT_EQ(checks(), pause) << "checked again before the second had passed";
            if (pause == 2 && failures == 2) feed.clear_status(kStable);
            clock.advance(1ms);
        }
        // Should a step above have failed, time moves on until the task ends.
        EXPECT_TRUE(eventually([&] { return done.load(); }, 30s) ||
                    eventually([&] {
                        clock.advance(1s);
                        return done.load();
                    }));
        task.join();
        EXPECT_EQ(checks(), 3u);
        EXPECT_EQ(clock.waits_begun(), 2u) << "paused after the last check";
        EXPECT_EQ(desktop().workspace().opened_outside(), std::vector<std::string>{WYND_DOWNLOAD_PAGE_URL});
        EXPECT_EQ(printed(kInstallFailed), failures == 2);
        if (failures == 2) {
            ASSERT_TRUE(update_state().offer);
            EXPECT_EQ(update_state().offer->version, "1.4.0");
        }
        EXPECT_TRUE(quit_in_order());
        EXPECT_TRUE(eventually([] { return startup_alert::parallel_panel() == nullptr; }));
    }
}

// Needs 1.4: Stable offers 1.3.2, Beta 1.4.0-beta.3. The switch to Beta is
// offered; confirmed, Beta becomes the explicit choice and its feed is
// checked for the update. When the choice cannot be stored, the task says
// so and goes to the download page.
TEST_F(UpdateTask, TheChannelThatReachesTheNeedIsOfferedAsASwitch) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the choice is stored" : "the choice cannot be stored");
        if (!writable) {
            TearDown();
            SetUp();
        }
        follow("stable", "stable", writable);
        feed.serve(kStable, release("1.3.2"));
        feed.serve(kBeta, release("1.4.0-beta.3"));
        feed.serve(kNightly, release("1.5.0-nightly.1"));
        const auto before = feed.requests().size();
        std::vector<startup_alert::Request> asked;
        startup_alert::set_presenter([&](const startup_alert::Request& request) {
            asked.push_back(request);
            return startup_alert::Response{startup_alert::Response::Kind::button, 0};
        });
        startup_alert::show_update_progress();
        start_update(app(), std::pair<std::uint64_t, std::uint64_t>{1, 4});
        EXPECT_TRUE(quit_in_order());

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message, "Switch to Wynd Beta?");
        EXPECT_EQ(asked[0].detail,
                  "Wynd Beta 1.4.0 can open your projects, and your current update channel has no version that can. "
                  "Wynd will get Beta updates from now on.");
        EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Switch to Beta", "Cancel"}));
        EXPECT_TRUE(asked[0].bring_forward);

        const auto all = feed.requests();
        const std::vector<std::string> requests(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(desktop().workspace().opened_outside(), std::vector<std::string>{WYND_DOWNLOAD_PAGE_URL});
        if (writable) {
            // The search asked Stable then Beta; the update check asked Beta;
            // the installation asked for the archive.
            EXPECT_EQ(requests, (std::vector<std::string>{kStable, kBeta, kBeta, kArchive}));
            EXPECT_EQ(read_file(preference_path()), R"({"selected":"beta","pending":false,"explicit":true})");
            EXPECT_EQ(update_state().preference.selected, "beta");
            ASSERT_TRUE(update_state().offer);
            EXPECT_EQ(update_state().offer->version, "1.4.0-beta.3");
            EXPECT_TRUE(printed(kInstallFailed));
        } else {
            EXPECT_EQ(requests, (std::vector<std::string>{kStable, kBeta}));
            EXPECT_EQ(update_state().preference.selected, "stable");
            const auto printed_lines = stderr_lines();
            EXPECT_TRUE(std::any_of(printed_lines.begin(), printed_lines.end(), [](const std::string& line) {
                return line.starts_with("Wynd could not switch update channel: ");
            }));
            EXPECT_FALSE(printed(kInstallFailed));
        }
        EXPECT_TRUE(eventually([] { return startup_alert::parallel_panel() == nullptr; }));
    }
}

// Declining the switch brings the newer-store alert back, brought forward;
// nothing is opened and the choice stays.
TEST_F(UpdateTask, DecliningTheSwitchBringsTheAlertBack) {
    // The same refusal the other tests of this program record, whichever runs first.
    record(Refusal{SavedBy{"2.0.0", "stable"}, "/a", std::nullopt, "2.0"});
    ASSERT_TRUE(in_refused_state());
    follow("stable");
    feed.serve(kStable, release("1.3.2"));
    feed.serve(kBeta, release("1.4.0-beta.3"));
    std::vector<startup_alert::Request> asked;
    startup_alert::set_presenter([&](const startup_alert::Request& request) {
        asked.push_back(request);
        // Cancel the switch, then leave the alert with Escape (quit).
        return asked.size() == 1 ? startup_alert::Response{startup_alert::Response::Kind::button, 1}
                                 : startup_alert::Response{startup_alert::Response::Kind::escape, 0};
    });
    start_update(app(), std::pair<std::uint64_t, std::uint64_t>{1, 4});
    EXPECT_TRUE(quit_in_order());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].message, "Switch to Wynd Beta?");
    EXPECT_EQ(asked[1].message, ALERT_TITLE);
    EXPECT_TRUE(asked[1].bring_forward);
    EXPECT_TRUE(desktop().workspace().opened_outside().empty());
    EXPECT_EQ(read_file(preference_path()), std::nullopt);
    EXPECT_EQ(update_state().preference.selected, "stable");
    EXPECT_EQ(feed.count(kBeta), 1u) << "Beta was checked for an update although the switch was declined";
}

// A selected channel that reaches the need updates in place without a
// prompt; a build without updates asks no feed and goes to the download
// page at once.
TEST_F(UpdateTask, NoPromptWhenTheSelectedChannelReachesOrUpdatesAreOff) {
    struct Case {
        const char* name;
        std::string build_channel;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> needed;
        std::vector<std::string> requests;
        bool install_attempted;
    };
    const Case cases[] = {
        {"the selected channel reaches", "stable", std::pair<std::uint64_t, std::uint64_t>{1, 4},
         {kStable, kStable, kArchive}, true},
        {"no needed version", "stable", std::nullopt, {kStable, kArchive}, true},
        {"no updates, a needed version", "dev", std::pair<std::uint64_t, std::uint64_t>{1, 4}, {}, false},
        {"no updates, no needed version", "dev", std::nullopt, {}, false},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        follow("stable", c.build_channel);
        feed.serve(kStable, release("1.4.2"));
        feed.serve(kBeta, release("1.5.0-beta.1"));
        bool prompted = false;
        startup_alert::set_presenter([&](const startup_alert::Request&) {
            prompted = true;
            return startup_alert::Response{startup_alert::Response::Kind::button, 1};
        });
        const auto before = feed.requests().size();
        start_update(app(), c.needed);
        EXPECT_TRUE(quit_in_order());
        EXPECT_FALSE(prompted);
        const auto all = feed.requests();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.requests);
        EXPECT_EQ(printed(kInstallFailed), c.install_attempted);
        EXPECT_EQ(desktop().workspace().opened_outside(), std::vector<std::string>{WYND_DOWNLOAD_PAGE_URL});
    }
}

}  // namespace
}  // namespace wynd::newer_store
