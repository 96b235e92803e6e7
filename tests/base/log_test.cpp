#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"

namespace wynd::base {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void fill(const std::filesystem::path& p, std::size_t size) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(size, 'o');
}

TEST(BootPhase, LineFormat) {
    EXPECT_EQ(boot_phase_line("setup_start", 0), "[wynd:boot] setup_start +0ms\n");
    EXPECT_EQ(boot_phase_line("sidecar_ready", 1234), "[wynd:boot] sidecar_ready +1234ms\n");
}

TEST(BootPhase, MeasuresWholeMillisecondsFromTheFirstMark) {
    mark_boot_start();
    const auto start = boot_start();
    mark_boot_start();  // a second mark changes nothing
    EXPECT_EQ(boot_start(), start);
    EXPECT_EQ(boot_elapsed_ms(start + std::chrono::microseconds(1999)), 1u);
    EXPECT_EQ(boot_elapsed_ms(start - std::chrono::seconds(1)), 0u);
    testing::StderrCapture capture;
    log_boot_phase("setup_start");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.lines()[0].starts_with("[wynd:boot] setup_start +")) << capture.lines()[0];
    EXPECT_TRUE(capture.lines()[0].ends_with("ms\n"));
}

TEST(BackgroundFailure, WritesTheSentenceAsGiven) {
    testing::StderrCapture capture;
    log_failure("Wynd could not save the window frame: disk full");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Wynd could not save the window frame: disk full\n"}));
}

TEST(RotatingLog, PreviousLogName) {
    EXPECT_EQ(previous_log_path("/a/runtime.log"), "/a/runtime.previous.log");
    EXPECT_EQ(previous_log_path("/a/update-diagnostics.log"), "/a/update-diagnostics.previous.log");
    EXPECT_EQ(previous_log_path("/a/plain"), "/a/plain.previous.log");
}

struct BoundaryCase {
    std::size_t existing;
    bool rotates;
};

class RotatingLogBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(RotatingLogBoundary, AppendsAtTheLimitAndRotatesPastIt) {
    const auto [existing, rotates] = GetParam();
    for (bool keep_open : {true, false}) {
        testing::TempDir dir;
        const auto path = dir / "runtime.log";
        const auto previous = dir / "runtime.previous.log";
        fill(previous, 3);  // an older previous log is replaced
        fill(path, existing);
        RotatingLog log(path, {.limit = 4194304, .keep_open = keep_open});
        log.append("piece\n");
        if (rotates) {
            EXPECT_EQ(slurp(path), "piece\n");
            EXPECT_EQ(std::filesystem::file_size(previous), existing);
        } else {
            EXPECT_EQ(std::filesystem::file_size(path), existing + 6);
            EXPECT_EQ(std::filesystem::file_size(previous), 3u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, RotatingLogBoundary,
                         ::testing::Values(BoundaryCase{4194303, false}, BoundaryCase{4194304, false},
                                         BoundaryCase{4194305, true}));

TEST(RotatingLog, PassesTheLimitByOneAppendThenRotates) {
    testing::TempDir dir;
    const auto path = dir / "update-diagnostics.log";
    RotatingLog log(path, {.limit = 10});
    log.append("12345678\n");  // 9
    log.append("abcdef\n");    // 16: over the limit now
    EXPECT_EQ(std::filesystem::file_size(path), 16u);
    log.append("next\n");
    EXPECT_EQ(slurp(path), "next\n");
    EXPECT_EQ(slurp(dir / "update-diagnostics.previous.log"), "12345678\nabcdef\n");
}

TEST(RotatingLog, CreatesPrivateFileAndFoldersKeepingExistingModes) {
    testing::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto path = dir / "a" / "b" / "runtime.log";
    RotatingLog log(path, {});
    log.append("x\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(RotatingLog, WithoutFolderCreationWritesNothing) {
    testing::TempDir dir;
    RotatingLog log(dir / "missing" / "update-diagnostics.log", {.create_dirs = false, .keep_open = false});
    log.append("line\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(RotatingLog, StartsAgainWhenTheFileWasMovedAway) {
    testing::TempDir dir;
    const auto path = dir / "runtime.log";
    RotatingLog log(path, {});
    log.append("one\n");
    std::filesystem::rename(path, dir / "moved.log");
    log.append("two\n");
    EXPECT_EQ(slurp(path), "two\n");
    EXPECT_EQ(slurp(dir / "moved.log"), "one\n");
}

}  // namespace
}  // namespace wynd::base
