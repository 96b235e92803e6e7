// Runs of the screen capture tool with the stand-in tool: one table of
// scenarios, each checked for its outcome and the tool's arguments, and then
// for what a run must never leave behind: a run folder, a process of the
// tool's group, or an unreaped tool.

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "observation/screencapture/capture.hpp"

namespace wynd::screencapture {
namespace {

namespace fs = std::filesystem;
using capture_error::Failure;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The run's world: TMPDIR and the tool point into a folder of the test's.
struct Stand {
    testing::TempDir root{"wynd-capture-run"};
    std::optional<std::string> old_tmpdir;

    Stand() {
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
        ::setenv("TMPDIR", root.path().c_str(), 1);
        set_tool(WYND_CAPTURE_TOOL);
    }
    ~Stand() {
        if (old_tmpdir) ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        set_tool({});
        set_wall_clock({});
    }

    void scenario(const Json& steps) const { std::ofstream(root / "capture-scenario.json") << Json{{"steps", steps}}; }

    std::vector<Json> log() const {
        std::vector<Json> lines;
        std::ifstream in(root / "capture-log.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }

    std::vector<std::string> run_folders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root.path()))
            if (entry.path().filename().string().starts_with("wynd-capture-")) names.push_back(entry.path().filename());
        return names;
    }
};

// Processes of `group` that are alive (zombies left to init are not).
std::vector<int> live_members(pid_t group) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') found.push_back(std::stoi(name));
    }
    return found;
}

using Outcome = std::expected<std::string, Failure>;

TEST(CaptureRun, ScenariosGiveTheirOutcomeAndLeaveNoFolderProcessOrZombie) {
    const Failure stop = Failure::make("stopped", "The caller stopped the run.");
    struct Case {
        const char* name;
        Json steps;
        std::uint64_t limit = 1000;
        std::chrono::milliseconds deadline = 20s;
        // Answers the caller's check; the root folder is given.
        std::function<bool(const fs::path&)> proceed = [](const fs::path&) { return true; };
        std::function<void(Stand&)> before = [](Stand&) {};
        std::function<void()> after = [] {};
        std::optional<std::size_t> bytes;  // success with this many bytes
        std::string kind;                  // else the failure's kind
        bool started = true;               // whether the tool ran
    };
    struct rlimit original {};
    ::getrlimit(RLIMIT_FSIZE, &original);
    const Case cases[] = {
        {.name = "the caller's check fails at once", .steps = Json::array({{{"write", 10}}}),
         .proceed = [](const fs::path&) { return false; }, .kind = "stopped", .started = false},
        {.name = "a deadline already past", .steps = Json::array({{{"write", 10}}}), .deadline = -1ms,
         .kind = "timeout", .started = false},
        {.name = "exactly the limit", .steps = Json::array({{{"write", 1000}}}), .bytes = 1000},
        {.name = "one byte more", .steps = Json::array({{{"write", 1001}}}), .kind = "size"},
        {.name = "exit 1 without a file", .steps = Json::array({{{"exit", 1}}}), .kind = "capture"},
        {.name = "exit 1 with a file of bound length", .steps = Json::array({{{"write", 1000}}, {{"exit", 1}}}),
         .kind = "size"},
        {.name = "writing past the bound", .steps = Json::array({{{"flood", true}}}), .kind = "size"},
        {.name = "writing past the bound with SIGXFSZ ignored here", .steps = Json::array({{{"flood", true}}}),
         .before = [](Stand&) { std::signal(SIGXFSZ, SIG_IGN); }, .after = [] { std::signal(SIGXFSZ, SIG_DFL); },
         .kind = "size"},
        {.name = "sleeping past the deadline", .steps = Json::array({{{"sleep_ms", 60000}}}), .deadline = 300ms,
         .kind = "timeout"},
        {.name = "a child left writing", .steps = Json::array({{{"child", true}}, {{"write", 10}}}), .bytes = 10},
        {.name = "the caller's check fails while the tool runs",
         .steps = Json::array({{{"mark", "STARTED"}}, {{"wait", "/nonexistent/go"}}}),
         .proceed = [](const fs::path& root) { return !fs::exists(root / "started"); }, .kind = "stopped"},
        {.name = "a soft file-size limit below the limit", .steps = Json::array({{{"write", 800}}}),
         .before = [&](Stand&) {
             struct rlimit lower = original;
             lower.rlim_cur = 500;
             ::setrlimit(RLIMIT_FSIZE, &lower);
         },
         .after = [&] { ::setrlimit(RLIMIT_FSIZE, &original); }, .kind = "size"},
        {.name = "an existing folder", .steps = Json::array({{{"write", 10}}}),
         .before = [](Stand& stand) {
             set_wall_clock([] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(1234567890123456789)); });
             fs::create_directory(stand.root / ("wynd-capture-" + std::to_string(::getpid()) + "-1234567890123456789-" +
                                                std::to_string(FOLDER_COUNTER.load())));
         },
         .kind = "capture", .started = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stand stand;
        Json steps = c.steps;
        for (auto& step : steps)
            if (step.contains("mark")) step["mark"] = (stand.root / "started").string();
        stand.scenario(steps);
        c.before(stand);
        const auto deadline = std::chrono::steady_clock::now() + c.deadline;
        const fs::path root = stand.root.path();
        Outcome outcome = capture({"-l", "7"}, c.limit, deadline, [&]() -> std::expected<void, Failure> {
            if (c.proceed(root)) return {};
            return std::unexpected(stop);
        });
        c.after();
        if (c.bytes) {
            ASSERT_TRUE(outcome) << outcome.error().to_json().dump();
            EXPECT_EQ(outcome->size(), *c.bytes);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().kind, c.kind);
            const std::map<std::string, Failure> expected = {{"stopped", stop},
                                                             {"size", Failure::oversized()},
                                                             {"timeout", Failure::timed_out()},
                                                             {"capture", Failure::capture()}};
            EXPECT_EQ(outcome.error(), expected.at(c.kind));
        }
        const auto log = stand.log();
        ASSERT_EQ(log.size(), c.started ? 1u : 0u);
        std::vector<std::string> leftovers = stand.run_folders();
        if (c.name == std::string("an existing folder")) EXPECT_EQ(leftovers.size(), 1u);
        else EXPECT_TRUE(leftovers.empty()) << leftovers.front();
        if (!c.started) continue;
        const auto& argv = log.front()["argv"];
        ASSERT_EQ(argv.size(), 6u);
        EXPECT_EQ(argv[0], "-x");
        EXPECT_EQ(argv[1], "-t");
        EXPECT_EQ(argv[2], "png");
        EXPECT_EQ(argv[3], "-l");
        EXPECT_EQ(argv[4], "7");
        const fs::path output = argv[5].get<std::string>();
        EXPECT_EQ(output.filename(), "capture.png");
        EXPECT_EQ(output.parent_path().parent_path(), stand.root.path());
        EXPECT_TRUE(output.parent_path().filename().string().starts_with("wynd-capture-" + std::to_string(::getpid()) + "-"));
        const pid_t pid = log.front()["pid"];
        EXPECT_EQ(log.front()["pgid"], pid) << "the tool leads a group of its own";
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "the tool is reaped";
        EXPECT_EQ(errno, ECHILD);
        EXPECT_TRUE(live_members(pid).empty());
    }
}

TEST(CaptureRun, TwoRunsInOneNanosecondGetFoldersOfTheirOwn) {
    Stand stand;
    stand.scenario(Json::array({{{"write", 3}}}));
    set_wall_clock([] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(5)); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto first_number = FOLDER_COUNTER.load();
    for (int run = 0; run < 2; ++run) {
        auto taken = capture({"-m"}, 1000, deadline, always);
        ASSERT_TRUE(taken) << taken.error().to_json().dump();
    }
    const auto log = stand.log();
    ASSERT_EQ(log.size(), 2u);
    const std::string stem = "wynd-capture-" + std::to_string(::getpid()) + "-5-";
    EXPECT_EQ(fs::path(log[0]["argv"][4].get<std::string>()).parent_path().filename(),
              stem + std::to_string(first_number));
    EXPECT_EQ(fs::path(log[1]["argv"][4].get<std::string>()).parent_path().filename(),
              stem + std::to_string(first_number + 1));
    EXPECT_TRUE(stand.run_folders().empty());
}

TEST(CaptureRun, AClockBefore1970FailsWithoutAFolder) {
    Stand stand;
    set_wall_clock([] { return std::chrono::system_clock::time_point(-1s); });
    auto made = Temporary::make();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), Failure::capture());
}

}  // namespace
}  // namespace wynd::screencapture
