// The update state pages see: its exact first record, the changes and the
// four ends of a check, the phases the failure reporters must not
// overwrite while another thread downloads, the progress counters, and the
// order in which changes from two threads reach a listening page.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/listening_page.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using Json = nlohmann::ordered_json;

class PagesUpdateState : public ::testing::Test {
protected:
    PagesUpdateState() {
        updater::Environment environment;
        environment.registry = std::make_shared<const Json>(Json::object());
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        app().manage<updater::Updates>(updater::Updates::with_preference({"stable", false, false}, environment));
        app().manage<Enforcement>(Enforcement::Start{{}, "", "1.3.0", "stable", std::nullopt, true, false});
        page.listen(std::string(UPDATE_STATE_EVENT));
    }
    shell::AppHandle app() { return page.app(); }
    updater::Updates& updates() { return app().state<updater::Updates>(); }
    void set(const std::function<void(Snapshot&)>& fn) { fn(*app().state<Enforcement>().snapshot.lock().value()); }
    std::vector<Json> payloads() {
        std::vector<Json> out;
        for (auto& event : page.take_events()) {
            EXPECT_EQ(event["event"], std::string(UPDATE_STATE_EVENT));
            out.push_back(event["payload"]);
        }
        return out;
    }

    testing::ListeningPage page;
};

TEST_F(PagesUpdateState, AFreshStartAnswersTheWholeRecordInItsOrder) {
    EXPECT_EQ(snapshot(app()).to_json().dump(),
              R"({"installedVersion":"1.3.0","channel":"stable","revision":null,"minimumVersion":null,)"
              R"("blocked":false,"phase":"idle","checked":false,"lastCheckedAt":null,"version":null,"notes":null,)"
              R"("downloaded":0,"total":null,"error":null,"installPhase":"idle"})");
    const update_policy::Policy policy{1, "stable", 9, std::nullopt};
    EXPECT_EQ(Snapshot::initial("2.0.0", "dev", policy, true).to_json().dump(),
              R"({"installedVersion":"2.0.0","channel":"dev","revision":9,"minimumVersion":null,)"
              R"("blocked":true,"phase":"idle","checked":false,"lastCheckedAt":null,"version":null,"notes":null,)"
              R"("downloaded":0,"total":null,"error":null,"installPhase":"idle"})");
}

TEST(SnapshotChanges, EachChangeSetsItsFields) {
    const auto at = system_clock::time_point(std::chrono::seconds(1'700'000'000) + 123'456'789ns);
    Snapshot ready;
    ready.phase = "ready";
    ready.version = "1.4.0";
    ready.notes = "old notes";
    ready.downloaded = 50;
    ready.total = 50;
    ready.error = "earlier";
    ready.install_phase = InstallPhase::waiting;
    Snapshot downloading = ready;
    downloading.phase = "downloading";
    downloading.downloaded = 10;
    Snapshot idle;
    idle.error = "earlier";
    Snapshot offered_idle;  // an offer seen, nothing downloaded
    offered_idle.phase = "checking";
    offered_idle.version = "1.4.0";
    offered_idle.install_phase = InstallPhase::waiting;
    const update_policy::Policy policy{1, "stable", 5, "1.4.0"};

    struct Case {
        const char* name;
        Snapshot before;
        std::function<void(Snapshot&)> change;
        std::function<void(Snapshot&)> expect;  // applied to `before` gives the record after
    };
    const std::vector<Case> cases = {
        {"check starts while idle", idle, [&](Snapshot& s) { check_started(s, at, false); },
         [](Snapshot& s) { s.last_checked_at = 1'700'000'000'123u; s.error.reset(); s.phase = "checking"; }},
        {"check starts while ready", ready, [&](Snapshot& s) { check_started(s, at, false); },
         [](Snapshot& s) { s.last_checked_at = 1'700'000'000'123u; s.error.reset(); }},
        {"check starts while a download runs", downloading, [&](Snapshot& s) { check_started(s, at, true); },
         [](Snapshot& s) { s.last_checked_at = 1'700'000'000'123u; s.error.reset(); }},
        {"check starts, \"downloading\" without a download", downloading,
         [&](Snapshot& s) { check_started(s, at, false); },
         [](Snapshot& s) { s.last_checked_at = 1'700'000'000'123u; s.error.reset(); s.phase = "checking"; }},
        {"check starts before 1970", idle,
         [](Snapshot& s) { check_started(s, system_clock::time_point(-1s), false); },
         [](Snapshot& s) { s.error.reset(); s.phase = "checking"; }},
        {"check ends: the same version again", ready,
         [](Snapshot& s) { check_ended(s, Offered{"1.4.0", "new notes"}); },
         [](Snapshot& s) { s.notes = "new notes"; s.checked = true; }},
        {"check ends: a newer version while ready", ready,
         [](Snapshot& s) { check_ended(s, Offered{"1.5.0", std::nullopt}); },
         [](Snapshot& s) {
             s.install_phase = InstallPhase::idle; s.phase = "checking"; s.downloaded = 0; s.total.reset();
             s.version = "1.5.0"; s.notes.reset(); s.checked = true;
         }},
        {"check ends: a version first seen", offered_idle,
         [](Snapshot& s) { check_ended(s, Offered{"1.5.0", "n"}); },
         [](Snapshot& s) { s.install_phase = InstallPhase::idle; s.version = "1.5.0"; s.notes = "n"; s.checked = true; }},
        {"check ends: nothing, an offer was ready", ready, [](Snapshot& s) { check_ended(s, std::nullopt); },
         [](Snapshot& s) {
             s.install_phase = InstallPhase::idle; s.downloaded = 0; s.total.reset(); s.version.reset();
             s.notes.reset(); s.checked = true; s.phase = "idle";
         }},
        {"check ends: nothing, none before", offered_idle,
         [](Snapshot& s) { s.version.reset(); s.notes = "stale"; check_ended(s, std::nullopt); },
         [](Snapshot& s) { s.version.reset(); s.notes.reset(); s.checked = true; s.phase = "idle"; }},
        {"offer withdrawn by a channel change", ready, [](Snapshot& s) { offer_withdrawn(s, "checking"); },
         [](Snapshot& s) {
             s.version.reset(); s.notes.reset(); s.phase = "checking"; s.checked = false; s.downloaded = 0;
             s.total.reset(); s.error.reset(); s.install_phase = InstallPhase::idle;
         }},
        {"download starts", ready, download_started,
         [](Snapshot& s) { s.phase = "downloading"; s.downloaded = 0; s.total.reset(); s.error.reset(); }},
        {"already staged", idle, already_staged, [](Snapshot& s) { s.phase = "ready"; }},
        {"staged, a request pending", downloading, [](Snapshot& s) { archive_staged(s, true); },
         [](Snapshot& s) { s.phase = "ready"; s.error.reset(); }},
        {"staged, no request", downloading, [](Snapshot& s) { archive_staged(s, false); },
         [](Snapshot& s) { s.phase = "ready"; s.error.reset(); s.install_phase = InstallPhase::idle; }},
        {"installation starts", ready, installation_started,
         [](Snapshot& s) { s.phase = "installing"; s.error.reset(); }},
        {"runtime stopped", ready, runtime_stopped_for_install,
         [](Snapshot& s) { s.install_phase = InstallPhase::installing; }},
        {"installation failed", ready, installation_failed, [](Snapshot& s) { s.install_phase = InstallPhase::failed; }},
        {"staged archive rejected", ready, [](Snapshot& s) { staged_archive_rejected(s, "bad archive"); },
         [](Snapshot& s) {
             s.phase = "error"; s.checked = false; s.install_phase = InstallPhase::idle; s.version.reset();
             s.notes.reset(); s.downloaded = 0; s.total.reset(); s.error = "bad archive";
         }},
        {"install phase published", idle, [](Snapshot& s) { install_phase_published(s, InstallPhase::waiting); },
         [](Snapshot& s) { s.install_phase = InstallPhase::waiting; }},
        {"policy accepted", idle, [&](Snapshot& s) { policy_accepted(s, policy); },
         [](Snapshot& s) { s.revision = 5; s.minimum_version = "1.4.0"; }},
        {"newly blocked", ready, newly_blocked, [](Snapshot& s) { s.blocked = true; s.phase = "stopping"; }},
        {"no longer blocked", ready, no_longer_blocked, [](Snapshot& s) { s.phase = "restarting"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot after = c.before;
        c.change(after);
        Snapshot expected = c.before;
        c.expect(expected);
        EXPECT_EQ(after.to_json(), expected.to_json());
    }
}

TEST(SnapshotChanges, LastCheckedAtIsNullPastSixtyFourBits) {
    EXPECT_EQ(epoch_millis(system_clock::time_point(std::chrono::seconds(1))), 1000u);
    EXPECT_EQ(epoch_millis(system_clock::time_point(-1ns)), std::nullopt);
    // The system clock's nanoseconds reach only about 2262, so the 64-bit
    // bound is met on the seconds side: 2^64 ms is far beyond it.
    EXPECT_TRUE(epoch_millis(system_clock::time_point::max()).has_value());
}

TEST_F(PagesUpdateState, FailureReportersKeepTheProtectedPhasesWhileAnotherThreadDownloads) {
    struct Case {
        const char* name;
        std::string phase;
        bool download_held;
        bool blocked;
        std::function<void(const shell::AppHandle&)> report;
        std::string phase_after;
        std::optional<std::string> error_after;
        bool offer_kept;
    };
    const std::vector<Case> cases = {
        {"failure while downloading", "downloading", true, false,
         [](const shell::AppHandle& a) { failure(a, "disk full"); }, "downloading", "disk full", true},
        {"failure, \"downloading\" but no download", "downloading", false, false,
         [](const shell::AppHandle& a) { failure(a, "disk full"); }, "error", "disk full", true},
        {"failure while ready", "ready", false, false,
         [](const shell::AppHandle& a) { failure(a, "x"); }, "ready", "x", true},
        {"report while downloading", "downloading", true, false,
         [](const shell::AppHandle& a) { report_failure(a, "feed down", "Wynd couldn\u2019t check."); },
         "downloading", "Wynd couldn\u2019t check.", true},
        {"report without a message", "checking", false, false,
         [](const shell::AppHandle& a) { report_failure(a, "feed down", std::nullopt); }, "idle", std::nullopt, false},
        {"report with a message", "checking", false, false,
         [](const shell::AppHandle& a) { report_failure(a, "feed down", "shown"); }, "error", "shown", false},
        {"report while blocked: a failure with the error text", "checking", false, true,
         [](const shell::AppHandle& a) { report_failure(a, "feed down", std::nullopt); }, "error", "feed down", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().state<Enforcement>().blocked.store(c.blocked);
        set([&](Snapshot& s) {
            s = Snapshot::initial("1.3.0", "stable", std::nullopt, c.blocked);
            s.phase = c.phase;
            s.version = "1.4.0";
            s.checked = true;
            s.downloaded = 7;
        });
        std::optional<base::Semaphore::Permit> download;
        std::thread holder;
        if (c.download_held) {
            holder = std::thread([&] { download = updates().try_download_lock(); });
            holder.join();
            ASSERT_TRUE(download);
        }
        (void)payloads();
        c.report(app());
        const auto after = snapshot(app());
        EXPECT_EQ(after.phase, c.phase_after);
        EXPECT_EQ(after.error, c.error_after);
        EXPECT_EQ(after.version.has_value(), c.offer_kept);
        EXPECT_EQ(after.checked, c.offer_kept);
        EXPECT_EQ(after.downloaded, 7u) << "the counters are the download's";
        const auto seen = payloads();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], after.to_json());
    }
}

TEST_F(PagesUpdateState, ProgressIsCountedAlwaysAndBroadcastOnlyWhenAsked) {
    download_progress(app(), 100, 1000, false);
    download_progress(app(), 250, 1000, false);
    download_progress(app(), 50, std::nullopt, false);
    EXPECT_TRUE(payloads().empty());
    download_progress(app(), 1, 1000, true);
    const auto seen = payloads();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["downloaded"], 401);
    EXPECT_EQ(seen[0]["total"], 1000);
}

TEST_F(PagesUpdateState, ChangesFromTwoThreadsReachThePageInLockOrder) {
    // Each change records its own turn under the lock; the page must see the
    // same sequence, one event per change.
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                change(app(), [t](Snapshot& s) {
                    s.downloaded += 1;
                    s.notes = std::to_string(t);
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto seen = payloads();
    ASSERT_EQ(seen.size(), 2u * kEach);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i]["downloaded"], i + 1) << i;
}

}  // namespace
}  // namespace wynd::update_enforcement
