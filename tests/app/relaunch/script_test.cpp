// The relaunch helper's script under the real /bin/sh: a fake bundle whose
// opener records each call (and fails as often as told), a sleeping child or
// a zombie as the process to wait for, a fallback that records its start,
// and the diagnostics log it appends to.

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/relaunch/command.hpp"
#include "app/relaunch/support/files.hpp"
#include "common/child_process.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {
namespace {

// Indices into the command's arguments (after the program, /bin/sh).
constexpr std::size_t kLog = 8, kPoll = 9, kMaxPolls = 10, kRetryWait = 12;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The state letter of /proc/<pid>/stat ('?' when it cannot be read).
char state_of(pid_t pid) {
    const auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

class RelaunchScript : public ::testing::Test {
protected:
    // The bundle's opener appends "<its arguments>|<whether the watched
    // process had gone>" to `opened`, and fails (printing "not yet <n>") on
    // its first `fails` calls.
    void make_bundle(int fails) {
        write_script(bundle / "Contents/MacOS/wynd-open",
                     "dir='" + dir.path().string() + "'\n"
                     "n=$(( $(cat \"$dir/count\" 2>/dev/null || echo 0) + 1 ))\n"
                     "echo \"$n\" > \"$dir/count\"\n"
                     "state=gone\n"
                     "if kill -0 \"$WATCHED\" 2>/dev/null; then\n"
                     "  case $(cut -d')' -f2 /proc/$WATCHED/stat) in ' Z'*) ;; *) state=alive ;; esac\n"
                     "fi\n"
                     "printf '%s|%s\\n' \"$*\" \"$state\" >> \"$dir/opened\"\n"
                     "if [ \"$n\" -le " + std::to_string(fails) + " ]; then echo \"not yet $n\"; exit 1; fi\n");
        write_script(fallback, "printf '%s\\n' \"$*\" >> '" + (dir / "fallback-ran").string() + "'\n");
    }

    // Starts the script for `pid` with the built command's arguments, edited
    // by `edit`; standard error goes to a file, the folder is empty.
    ChildProcess& start(pid_t pid, const std::function<void(std::vector<std::string>&)>& edit = {}) {
        auto command = relaunch::build_relaunch_command(static_cast<std::uint32_t>(pid), bundle, fallback, log);
        if (edit) edit(command.args);
        ChildProcess::Options options;
        options.argv = {command.program.string()};
        options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
        options.env = Environment::current().set("WATCHED", std::to_string(pid));
        std::filesystem::create_directories(dir / "cwd");
        options.cwd = dir / "cwd";
        options.stderr_file = dir / "stderr";
        script.emplace(std::move(options));
        return *script;
    }

    Ended finish() {
        auto ended = script->wait();
        if (!ended) {
            ADD_FAILURE() << "the script did not end; stderr: " << read_text(dir / "stderr");
            return {};
        }
        return *ended;
    }

    // A process that sleeps until the test ends it.
    ChildProcess& sleeper() {
        sleeping.emplace(ChildProcess::Options{.argv = {"/bin/sleep", "600"}});
        return *sleeping;
    }

    std::vector<std::string> opened() const { return lines_of(read_text(dir / "opened")); }
    std::string log_text() const { return read_text(log); }

    TempDir dir{"wynd-relaunch-script"};
    std::filesystem::path bundle = dir / "Wynd.app";
    std::filesystem::path fallback = dir / "Wynd.app/Contents/MacOS/wynd-desktop";
    std::filesystem::path log = dir / "config/update-diagnostics.log";
    std::optional<ChildProcess> sleeping;
    std::optional<ChildProcess> script;
};

TEST_F(RelaunchScript, OpensOnceTheProcessHasGoneOrRunsTheFallbackAfterTenFailures) {
    struct Case {
        int fails;
        std::size_t calls;
        bool fallback_ran;
    };
    for (const Case& c : {Case{0, 1, false}, Case{4, 5, false}, Case{100, 10, true}}) {
        SCOPED_TRACE("opener fails " + std::to_string(c.fails) + " times");
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        std::filesystem::create_directories(log.parent_path());
        make_bundle(c.fails);
        auto& old = sleeper();
        start(old.pid());
        // Held a moment, so an opener started without waiting would see it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        old.signal(SIGKILL);
        ASSERT_TRUE(old.wait());

        EXPECT_TRUE(finish().exited_with(0)) << read_text(dir / "stderr");
        const auto calls = opened();
        ASSERT_EQ(calls.size(), c.calls) << read_text(dir / "stderr");
        for (const auto& call : calls) EXPECT_EQ(call, bundle.string() + " --args --relaunch-activate|gone");
        if (c.fallback_ran) {
            EXPECT_EQ(read_text(dir / "fallback-ran"), "--relaunch-activate\n");
            const auto lines = lines_of(log_text());
            ASSERT_EQ(lines.size(), 1u) << log_text();
            EXPECT_TRUE(lines[0].ends_with(" relaunch: open failed after 10 attempts: not yet 10")) << lines[0];
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "fallback-ran"));
            EXPECT_FALSE(std::filesystem::exists(log)) << log_text();
        }
    }
}

TEST_F(RelaunchScript, AFallbackThatCannotRunIsLoggedWithTheTimeAndEndsWithStatusOne) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::filesystem::path&) {}},
        {"not executable", [](const std::filesystem::path& p) { write_file(p, "#!/bin/sh\n"); }},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(log.parent_path());
        make_bundle(100);
        std::filesystem::remove(fallback);
        c.make(fallback);
        const auto before = std::time(nullptr);
        start(0x7fffffff, [](auto& args) { args[kRetryWait] = "0.01"; });
        EXPECT_TRUE(finish().exited_with(1)) << read_text(dir / "stderr");
        const auto after = std::time(nullptr);
        EXPECT_EQ(opened().size(), 10u);

        const auto lines = lines_of(log_text());
        ASSERT_EQ(lines.size(), 2u) << log_text();
        const std::regex line(R"(^(\d+) relaunch: (.*)$)");
        std::smatch first, second;
        ASSERT_TRUE(std::regex_match(lines[0], first, line)) << lines[0];
        ASSERT_TRUE(std::regex_match(lines[1], second, line)) << lines[1];
        EXPECT_EQ(first[2], "open failed after 10 attempts: not yet 10");
        EXPECT_EQ(second[2], "fallback executable unavailable: " + fallback.string());
        const auto seconds = std::stoll(first[1]);
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
    }
}

TEST_F(RelaunchScript, AProcessThatStaysPastTheBudgetAbortsWithoutOpening) {
    make_bundle(0);
    std::filesystem::create_directories(log.parent_path());
    auto& old = sleeper();
    start(old.pid(), [](auto& args) {
        args[kPoll] = "0.01";
        args[kMaxPolls] = "3";
    });
    EXPECT_TRUE(finish().exited_with(1)) << read_text(dir / "stderr");
    EXPECT_TRUE(opened().empty());
    const auto lines = lines_of(log_text());
    ASSERT_EQ(lines.size(), 1u) << log_text();
    EXPECT_TRUE(lines[0].ends_with(" relaunch: aborted: pid " + std::to_string(old.pid()) +
                                   " did not exit within wait budget"))
        << lines[0];
}

TEST_F(RelaunchScript, AZombieCountsAsGone) {
    make_bundle(0);
    // Ended and not reaped (until the test ends): kill -0 still succeeds.
    ChildProcess ended(ChildProcess::Options{.argv = {"/bin/true"}});
    for (int i = 0; i < 6000 && state_of(ended.pid()) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(state_of(ended.pid()), 'Z');
    ASSERT_EQ(::kill(ended.pid(), 0), 0);
    // A budget of three short checks: a zombie taken for alive would abort.
    start(ended.pid(), [](auto& args) {
        args[kPoll] = "0.01";
        args[kMaxPolls] = "3";
    });
    EXPECT_TRUE(finish().exited_with(0)) << read_text(dir / "stderr") << log_text();
    EXPECT_EQ(opened(), std::vector<std::string>{bundle.string() + " --args --relaunch-activate|gone"});
}

TEST_F(RelaunchScript, AnEmptyLogPathWritesNothing) {
    make_bundle(100);
    std::filesystem::remove(fallback);
    start(0x7fffffff, [](auto& args) {
        args[kLog] = "";
        args[kRetryWait] = "0.01";
    });
    EXPECT_TRUE(finish().exited_with(1));
    EXPECT_EQ(opened().size(), 10u);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "cwd"));
    EXPECT_FALSE(std::filesystem::exists(log.parent_path()));
    EXPECT_EQ(read_text(dir / "stderr"), "");
}

}  // namespace
}  // namespace wynd::testing
