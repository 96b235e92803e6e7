// The emergency stop's process tree over injected listings.
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>

#include "common/stderr_capture.hpp"
#include "runtime/emergency_processes/processes.hpp"
#include "runtime/runtime_host/support/fake_runtime.hpp"

namespace wynd::emergency_processes {
namespace {

using namespace std::chrono_literals;

TEST(ParseStat, ReadsNameWithSpacesAndParentheses) {
    auto line = parse_stat("4242 (we ird) (name)) S 17 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 0 0\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->pid, 4242u);
    EXPECT_EQ(line->state, 'S');
    EXPECT_EQ(line->row, (Process{987654, 17, 4242}));
}

TEST(ParseStat, RefusesTruncatedAndNonNumericLines) {
    EXPECT_FALSE(parse_stat("12 (x) S 1 12"));
    EXPECT_FALSE(parse_stat("x (y) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5"));
    EXPECT_FALSE(parse_stat("12 (y) S -4 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5"));
}

TEST(Listing, SkipsZombiesAndReadsAFakeProcFolder) {
    auto root = std::filesystem::temp_directory_path() / ("wynd-proc-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto add = [&](int pid, const std::string& stat) {
        std::filesystem::create_directories(root / std::to_string(pid));
        std::ofstream(root / std::to_string(pid) / "stat") << stat;
    };
    add(10, "10 (node) S 1 10 10 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 500 0 0");
    add(11, "11 (dead) Z 10 10 10 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 600 0 0");
    add(12, "12 (sh) R 10 10 10 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 700 0 0");
    std::filesystem::create_directories(root / "self");
    auto listed = listing(root);
    std::filesystem::remove_all(root);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (Listing{{10, {500, 1, 10}}, {12, {700, 10, 10}}}));
}

TEST(Listing, UnreadableFolderGivesNothing) { EXPECT_FALSE(listing("/nonexistent/proc")); }

struct TreeCase {
    const char* name;
    Owned owned;                   // before
    Listing listed;
    std::uint32_t root;
    std::vector<Kill> expected;    // the kill plan after descendants()
};

class TreeTable : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTable, AdoptsAndKillsOnlyTheRuntimesOwnProcesses) {
    auto c = GetParam();
    descendants(c.root, c.listed, c.owned);
    EXPECT_EQ(kill_plan(c.owned, c.listed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, TreeTable,
    ::testing::Values(
        // The runtime leads its group; its child and grandchild too.
        TreeCase{"group_leader_tree", {},
                 {{100, {1000, 1, 100}}, {101, {1001, 100, 100}}, {102, {1002, 101, 100}}, {7, {5, 1, 7}}},
                 100,
                 {{100, true, 1000}, {101, false, 1001}, {102, false, 1002}}},
        // A runtime in the desktop's group is killed by pid only.
        TreeCase{"not_group_leader", {}, {{100, {1000, 50, 50}}}, 100, {{100, false, 1000}}},
        // The runtime's pid now belongs to another process: neither it nor
        // its children are adopted or killed.
        TreeCase{"reused_root_pid", {{100, {1000, 1, 100}}},
                 {{100, {9999, 1, 100}}, {101, {10000, 100, 100}}},
                 100,
                 {}},
        // An owned intermediate parent died and its pid was reused: the
        // newcomer's child is not ours; the surviving grandchild still is.
        TreeCase{"reused_intermediate_parent",
                 {{100, {1000, 1, 100}}, {101, {1001, 100, 100}}, {102, {1002, 101, 100}}},
                 {{100, {1000, 1, 100}}, {101, {5000, 1, 101}}, {103, {5001, 101, 101}}, {102, {1002, 1, 100}}},
                 100,
                 {{100, true, 1000}, {102, false, 1002}}},
        // A child started later under a live owned process is adopted.
        TreeCase{"late_child", {{100, {1000, 1, 100}}},
                 {{100, {1000, 1, 100}}, {150, {1500, 100, 150}}},
                 100,
                 {{100, true, 1000}, {150, true, 1500}}},
        // Start time differs for an owned pid: not signalled.
        TreeCase{"start_time_mismatch", {{100, {1000, 1, 100}}, {101, {1001, 100, 100}}},
                 {{100, {1000, 1, 100}}, {101, {1002, 1, 101}}},
                 100,
                 {{100, true, 1000}}},
        // Zombies never reach a listing (see Listing.SkipsZombies...): a
        // parent missing from the listing adopts nobody.
        TreeCase{"zombie_parent_absent", {{100, {1000, 1, 100}}},
                 {{101, {1001, 100, 100}}},
                 100,
                 {}}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// The watch with an injected machine and the manual clock.
class Watch : public ::testing::Test {
protected:
    Watch() { base::set_default_clock(&clock); }
    ~Watch() override { base::set_default_clock(nullptr); }
    std::string log() { return stderr_capture_.text(); }
    // One cycle per sleep of the watch: advance only after a new wait began,
    // so a slow watch thread still sees every cycle.
    void run_to_end(std::thread& thread) {
        std::uint64_t seen = 0;
        while (!finished) {
            auto begun = clock.waits_begun();
            if (clock.waiters() > 0 && begun != seen) {
                seen = begun;
                clock.advance(CYCLE);
            }
            std::this_thread::sleep_for(100us);
        }
        thread.join();
    }

    base::ManualClock clock;
    std::atomic<bool> finished{false};
    testing::StderrCapture stderr_capture_;
};

TEST_F(Watch, EndsQuietlyWhenTheTreeIsGone) {
    std::atomic<int> calls{0};
    std::vector<Kill> kills;
    auto started = clock.now();
    System system;
    system.list = [&]() -> std::optional<Listing> {
        if (calls++ < 3) return Listing{{100, {1000, 1, 100}}};
        return Listing{{7, {1, 1, 7}}};
    };
    system.kill = [&](const Kill& kill) { kills.push_back(kill); };
    auto thread = std::thread([&] {
        stop_after_grace(100, system).join();
        finished = true;
    });
    run_to_end(thread);
    EXPECT_TRUE(kills.empty());
    EXPECT_EQ(log(), "");
    EXPECT_LT(clock.now() - started, 1s) << "it ended at the first listing without the tree";
}

TEST_F(Watch, KillsWhatIsLeftAtTheDeadlineIncludingLateChildren) {
    std::atomic<int> calls{0};
    std::vector<Kill> kills;
    auto started = clock.now();
    System system;
    system.list = [&]() -> std::optional<Listing> {
        ++calls;
        Listing listed{{100, {1000, 1, 100}}};
        if (clock.now() - started >= 2s) listed[150] = {1500, 100, 150};  // started 2 s into the grace
        return listed;
    };
    system.kill = [&](const Kill& kill) { kills.push_back(kill); };
    auto thread = std::thread([&] {
        stop_after_grace(100, system).join();
        finished = true;
    });
    run_to_end(thread);
    EXPECT_EQ(kills, (std::vector<Kill>{{100, true, 1000}, {150, true, 1500}}));
    EXPECT_EQ(log(), "Wynd emergency runtime cleanup deadline reached.\n");
    EXPECT_GE(clock.now() - started, GRACE);
}

TEST_F(Watch, AWatchThatFaultsEndsItsThreadAndSaysSo) {
    std::atomic<int> calls{0};
    System system;
    system.list = [&]() -> std::optional<Listing> {
        if (calls++ == 0) return Listing{{100, {1000, 1, 100}}};
        throw std::runtime_error("the listing broke");
    };
    system.kill = [](const Kill&) { ADD_FAILURE() << "a kill after a fault"; };
    auto faulted = std::make_shared<std::atomic<bool>>(false);
    auto thread = std::thread([&] {
        stop_after_grace(100, system, faulted).join();
        finished = true;
    });
    run_to_end(thread);
    EXPECT_TRUE(faulted->load());
}

TEST_F(Watch, AFailedListingAtTheDeadlineKillsNothing) {
    auto started = clock.now();
    std::vector<Kill> kills;
    System system;
    system.list = [&]() -> std::optional<Listing> {
        if (clock.now() - started >= GRACE) return std::nullopt;
        return Listing{{100, {1000, 1, 100}}};
    };
    system.kill = [&](const Kill& kill) { kills.push_back(kill); };
    auto thread = std::thread([&] {
        stop_after_grace(100, system).join();
        finished = true;
    });
    run_to_end(thread);
    EXPECT_TRUE(kills.empty());
    EXPECT_EQ(log(), "Wynd could not enumerate owned processes at the emergency deadline.\n");
}

TEST(SendKill, NeverSignalsAProcessWhoseStartTimeDiffers) {
    auto child = base::spawn({.program = "/bin/sleep", .args = {"1000"}});
    ASSERT_TRUE(child);
    auto listed = listing();
    ASSERT_TRUE(listed);
    auto row = listed->at(static_cast<std::uint32_t>(child->pid()));
    System::send_kill(Kill{static_cast<std::uint32_t>(child->pid()), true, row.start + 1});
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(testing_support::process_alive(child->pid()));
    System::send_kill(Kill{static_cast<std::uint32_t>(child->pid()), true, row.start});
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

}  // namespace
}  // namespace wynd::emergency_processes
