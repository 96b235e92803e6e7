// runtime.log: appending, rotation past 4 MiB and private modes.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/process.hpp"
#include "runtime/runtime_log.hpp"

namespace wynd {
namespace {

namespace fs = std::filesystem;

class RuntimeLog : public ::testing::Test {
protected:
    RuntimeLog() {
        root = fs::temp_directory_path() / ("wynd-log-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~RuntimeLog() override { fs::remove_all(root); }

    // Runs the keeper on `text` until the end of the stream.
    void keep(const std::string& text, const fs::path& log) {
        auto pipe = base::make_pipe();
        std::thread writer([fd = pipe->write.release(), text] {
            (void)base::write_all(fd, text);
            ::close(fd);
        });
        run_log_keeper(std::move(pipe->read), log);
        writer.join();
    }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    fs::path root;
};

TEST_F(RuntimeLog, AppendsAtExactly4MiBAndRotatesPastIt) {
    auto log = root / "runtime.log";
    { std::ofstream(log, std::ios::binary) << std::string(RUNTIME_LOG_LIMIT, 'o'); }
    keep("a\nb\n", log);
    EXPECT_EQ(fs::file_size(root / "runtime.previous.log"), RUNTIME_LOG_LIMIT + 2) << "exactly 4 MiB was appended to";
    EXPECT_EQ(contents(log), "b\n") << "past 4 MiB the next piece starts a fresh log";
}

TEST_F(RuntimeLog, RotationReplacesAnOlderPreviousLog) {
    auto log = root / "runtime.log";
    { std::ofstream(root / "runtime.previous.log") << "old"; }
    { std::ofstream(log, std::ios::binary) << std::string(RUNTIME_LOG_LIMIT + 1, 'o'); }
    keep("next\n", log);
    EXPECT_EQ(fs::file_size(root / "runtime.previous.log"), RUNTIME_LOG_LIMIT + 1);
    EXPECT_EQ(contents(log), "next\n");
}

TEST_F(RuntimeLog, KeepsRawBytesAndEndsTheLastPieceWithLf) {
    auto log = root / "runtime.log";
    const std::string raw = std::string("bin\xff") + '\0' + "ary\nlast";
    keep(raw, log);
    EXPECT_EQ(contents(log), raw + "\n");
}

TEST_F(RuntimeLog, AVeryLongLineIsWrittenInParts) {
    auto log = root / "runtime.log";
    keep(std::string(200 * 1024, 'z'), log);
    auto text = contents(log);
    EXPECT_EQ(text.size(), 200u * 1024u + 4u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(RuntimeLog, NewFolderAndFileArePrivateAndExistingFoldersKeepTheirModes) {
    fs::create_directories(root / "shared");
    ::chmod((root / "shared").c_str(), 0755);
    auto log = runtime_log_in(root / "shared" / "app" / "data");
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, root / "shared" / "app" / "data" / "runtime.log");
    EXPECT_EQ(mode_of(root / "shared"), 0755u);
    EXPECT_EQ(mode_of(root / "shared" / "app"), 0700u);
    EXPECT_EQ(mode_of(root / "shared" / "app" / "data"), 0700u);
    keep("x\n", *log);
    EXPECT_EQ(mode_of(*log), 0600u);
}

TEST_F(RuntimeLog, AFolderThatCannotBeMadeGivesNoLog) {
    { std::ofstream(root / "file") << "x"; }
    EXPECT_FALSE(runtime_log_in(root / "file" / "data"));
}

}  // namespace
}  // namespace wynd
