// The updater's diagnostics log through `update_enforcement::log`: the
// standard-error line first, then "<seconds> <message>" in
// update-diagnostics.log beside the policy cache, moved aside past 1 MiB.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "base/clock.hpp"
#include "startup/support/headless_app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"

namespace wynd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class DiagnosticsLog : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(config);
        app.handle().manage<update_enforcement::Enforcement>(config / "update-policy-stable.json");
        base::set_wall_time(std::chrono::system_clock::time_point(1700000000s));
    }
    void TearDown() override { base::set_wall_time(std::nullopt); }

    testing::StartupApp app;
    const fs::path config = app.dir() / "config" / "wynd";
    const fs::path log = config / "update-diagnostics.log";
    const fs::path previous = config / "update-diagnostics.previous.log";
};

TEST_F(DiagnosticsLog, StandardErrorFirstThenTheTimedLine) {
    std::string seen_in_file_at_stderr = "unset";
    std::string stderr_text;
    base::set_stderr_sink([&](std::string_view line) {
        stderr_text.append(line);
        seen_in_file_at_stderr = fs::exists(log) ? slurp(log) : "";
    });
    update_enforcement::log(app.handle(), "verified policy channel=stable revision=3 blocked=false");
    update_enforcement::log(app.handle(), "");
    base::set_wall_time(std::chrono::system_clock::time_point(-5s));
    update_enforcement::log(app.handle(), "before 1970");
    base::set_stderr_sink({});

    EXPECT_EQ(stderr_text,
              "Wynd updater: verified policy channel=stable revision=3 blocked=false\nWynd updater: \n"
              "Wynd updater: before 1970\n");
    // The last standard-error line was written before its file line.
    EXPECT_EQ(seen_in_file_at_stderr,
              "1700000000 verified policy channel=stable revision=3 blocked=false\n1700000000 \n");
    EXPECT_EQ(slurp(log), "1700000000 verified policy channel=stable revision=3 blocked=false\n1700000000 \n0 before 1970\n");
}

TEST_F(DiagnosticsLog, AppendsAtTheLimitAndMovesAsideOnlyPastIt) {
    const std::string full(1048576, 'x');
    std::ofstream(log, std::ios::binary) << full;
    std::ofstream(previous, std::ios::binary) << "an older previous log\n";
    update_enforcement::log(app.handle(), "at the limit");
    EXPECT_EQ(slurp(log), full + "1700000000 at the limit\n");
    EXPECT_EQ(slurp(previous), "an older previous log\n");

    update_enforcement::log(app.handle(), "past the limit");
    EXPECT_EQ(slurp(previous), full + "1700000000 at the limit\n");
    EXPECT_EQ(slurp(log), "1700000000 past the limit\n");
}

TEST_F(DiagnosticsLog, AMissingFolderGetsOnlyTheStandardErrorLine) {
    testing::StartupApp other;
    const auto missing = other.dir() / "config" / "not-made";
    other.handle().manage<update_enforcement::Enforcement>(missing / "update-policy-stable.json");
    testing::AppStderr lines;
    update_enforcement::log(other.handle(), "nowhere to write");
    EXPECT_EQ(lines.text(), "Wynd updater: nowhere to write\n");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DiagnosticsLog, ANewFileHonoursTheUmask) {
    const mode_t old_mask = ::umask(022);
    update_enforcement::log(app.handle(), "first line");
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(DiagnosticsLog, ThreadsWritingAtOnceLeaveOnlyWholeLines) {
    testing::AppStderr quiet;
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i)
                update_enforcement::log(app.handle(), "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                                          " " + std::string(200, static_cast<char>('a' + t)));
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();

    std::istringstream lines(slurp(log));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "1700000000 thread %d line %d ", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        const std::string expected =
            "1700000000 thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
            std::string(200, static_cast<char>('a' + t));
        ASSERT_EQ(line, expected);
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace wynd
