#include "base/state_file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"

namespace wynd::base {
namespace {

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StateFile, WritesWholeFileWithItsModeDespiteUmask) {
    testing::TempDir dir;
    const auto path = dir / "state.json";
    const mode_t old_mask = ::umask(0077);
    ASSERT_TRUE(write_state_file(path, "first", 0644));
    ::umask(old_mask);
    ASSERT_TRUE(write_state_file(path, "second"));
    EXPECT_EQ(file_text(path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Each failure names the file it could not make, with the system's text.
TEST(StateFile, FailsNamingTheFileWithTheSystemText) {
    testing::TempDir dir;
    const std::string missing = (dir / "missing").string();
    auto written = write_state_file(dir / "missing" / "state.json", "x");
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::regex_match(written.error(), std::regex("Could not create " + missing +
                                                             "/\\.tmp[A-Za-z0-9]{6}: No such file or directory")))
        << written.error();
    // With the writer's own temporary name.
    auto partial = write_state_file(dir / "missing" / "state.json", "x", 0600, "state.json.partial");
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), "Could not create " + missing + "/state.json.partial: No such file or directory");
    // A folder in the file's place: the rename fails.
    std::filesystem::create_directories(dir / "taken" / "inside");
    auto onto_folder = write_state_file(dir / "taken", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_TRUE(std::regex_match(onto_folder.error(),
                                 std::regex("Could not move " + dir.path().string() + "/\\.tmp[A-Za-z0-9]{6} over " +
                                            (dir / "taken").string() + ": Is a directory")))
        << onto_folder.error();
    // A file in the folder's place.
    std::ofstream(dir / "file") << "f";
    auto under_file = save_state_file(dir / "file" / "state.json", "x", "none");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error(), "Could not create the folder " + (dir / "file").string() + ": Not a directory");
}

// A writer killed at any moment leaves the old or the new content, never a
// mixture or a cut-off file.
TEST(StateFile, WriterKilledMidWriteLeavesOldOrNewContent) {
    testing::TempDir dir;
    const auto path = dir / "state.json";
    const std::string a(512 * 1024, 'a');
    const std::string b(512 * 1024, 'b');
    ASSERT_TRUE(write_state_file(path, a));
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) (void)write_state_file(path, i % 2 ? a : b);
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(200, 20000)(random));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string now = file_text(path);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        auto read = read_state_file(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, now);
    }
}

TEST(StateFile, MissingFileIsAbsentWithoutALogLine) {
    testing::TempDir dir;
    testing::StderrCapture capture;
    EXPECT_FALSE(read_state_file(dir / "none.json"));
    EXPECT_FALSE(read_state_json(dir / "none.json"));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(StateFile, UnreadableFileIsAbsentWithOneLogLinePerRead) {
    testing::TempDir dir;
    const auto path = dir / "state.json";
    std::filesystem::create_directory(path);  // exists, but cannot be read as a file (also as root)
    testing::StderrCapture capture;
    EXPECT_FALSE(read_state_file(path));
    EXPECT_FALSE(read_state_json(path));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Wynd could not read " + path.string() + ": Is a directory.\n");
}

TEST(StateFile, InvalidJsonIsAbsentWithOneLogLine) {
    testing::TempDir dir;
    const auto path = dir / "state.json";
    ASSERT_TRUE(write_state_file(path, "{\"a\":1"));
    testing::StderrCapture capture;
    EXPECT_FALSE(read_state_json(path));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Wynd could not read " + path.string() + ": The JSON text is not valid"))
        << lines[0];
}

TEST(StateFile, JsonRoundTrip) {
    testing::TempDir dir;
    const auto path = dir / "state.json";
    ASSERT_TRUE(write_state_json(path, {{"channel", "stable"}, {"n", 3}}));
    EXPECT_EQ(file_text(path), R"({"channel":"stable","n":3})");
    auto back = read_state_json(path);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["n"], 3);
}

}  // namespace
}  // namespace wynd::base
