// Downloads into a temporary home's Downloads folder: free names that
// never write over a file, what is refused, and that a copy which fails
// part-way leaves nothing behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "exchange/files/downloads.hpp"
#include "exchange/files/support/files_app.hpp"
#include "exchange/files/zip_archive.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DownloadNames, NumbersTheStemAndKeepsTheLastExtension) {
    struct Case {
        std::string name;
        unsigned n;
        std::string expected;
    };
    const Case cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (2).pdf"},
        {"report.pdf", 998, "report (999).pdf"},
        {"archive.tar.gz", 1, "archive.tar (2).gz"},
        {"README", 1, "README (2)"},
        {".profile", 1, ".profile (2)"},
        {".config.json", 2, ".config (3).json"},
        {"notes.", 1, "notes (2)."},
        {"bad\xff.txt", 0, "bad\xEF\xBF\xBD.txt"},
        {"bad\xff.txt", 1, "bad\xEF\xBF\xBD (2).txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(files::download_name(c.name, c.n), c.expected) << c.name << " " << c.n;
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override { folder_ = fs::canonical(app_.dir.path()) / "Folder"; }

    Json download(const std::string& relative) {
        return app_.call("download_item", {{"cwd", folder_.string()}, {"relativePath", relative}});
    }
    std::string in_downloads(const std::string& name) const { return (app_.downloads() / name).string(); }

    FilesApp app_;
    fs::path folder_;
};

TEST_F(Downloads, CopiesUnderTheFirstFreeNameAndTellsTheDesktop) {
    write_file(folder_ / "docs/report.pdf", "report bytes");
    write_file(folder_ / "README", "readme");
    write_file(folder_ / "archive.tar.gz", "tar");
    write_file(folder_ / ".profile", "profile");
    write_file(folder_ / "notes.", "notes");
    fs::create_directories(folder_ / "folder");
    struct Case {
        std::string relative;
        Json reply;
    };
    const Case cases[] = {
        {"docs/report.pdf", {{"ok", in_downloads("report.pdf")}}},
        {"report.pdf", {{"ok", in_downloads("report (2).pdf")}}},
        {"README", {{"ok", in_downloads("README")}}},
        {"README", {{"ok", in_downloads("README (2)")}}},
        {"archive.tar.gz", {{"ok", in_downloads("archive.tar.gz")}}},
        {"archive.tar.gz", {{"ok", in_downloads("archive.tar (2).gz")}}},
        {".profile", {{"ok", in_downloads(".profile")}}},
        {".profile", {{"ok", in_downloads(".profile (2)")}}},
        {"notes.", {{"ok", in_downloads("notes.")}}},
        {"notes.", {{"ok", in_downloads("notes (2).")}}},
        {"folder", {{"err", "Could not download " + (folder_ / "folder").string() + "."}}},
        {"", {{"err", "Could not download " + folder_.string() + "."}}},
        {"missing.pdf", {{"err", "Could not read missing.pdf: No such file or directory"}}},
        {"../x", {{"err", "Path escapes the Folder."}}},
    };
    std::vector<std::string> noted;
    for (const auto& c : cases) {
        EXPECT_EQ(download(c.relative), c.reply) << c.relative;
        if (c.reply.contains("ok")) noted.push_back(c.reply["ok"]);
    }
    // Copies hold the source's bytes; the first one was not written over.
    EXPECT_EQ(read_file(app_.downloads() / "report.pdf"), "report bytes");
    EXPECT_EQ(read_file(app_.downloads() / "report (2).pdf"), "report bytes");
    EXPECT_EQ(app_.desktop().workspace().noted_downloads(), noted);
}

TEST_F(Downloads, CarriesOnlyTheBytesOver) {
    write_file(folder_ / "script.sh", "#!/bin/sh\n");
    fs::permissions(folder_ / "script.sh", fs::perms::owner_all);
    fs::last_write_time(folder_ / "script.sh", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const mode_t mask = ::umask(022);
    EXPECT_EQ(download("script.sh"), (Json{{"ok", in_downloads("script.sh")}}));
    ::umask(mask);
    struct stat copy {};
    ASSERT_EQ(::stat(in_downloads("script.sh").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, 0644u);  // 0666 before the mask
    EXPECT_GT(copy.st_mtime, ::time(nullptr) - 60);
}

TEST_F(Downloads, AllNineHundredNinetyNineNamesTakenCreatesNothing) {
    write_file(folder_ / "report.pdf", "new");
    for (unsigned n = 0; n < files::FREE_NAME_TRIES; ++n)
        write_file(app_.downloads() / files::download_name("report.pdf", n), "old");
    EXPECT_EQ(download("report.pdf"), (Json{{"err", "Could not name that download."}}));
    EXPECT_EQ(listing(app_.downloads()).size(), files::FREE_NAME_TRIES);
    EXPECT_EQ(read_file(app_.downloads() / "report (999).pdf"), "old");
}

TEST_F(Downloads, WithoutAHomeFolderThereIsNoDownloadsFolder) {
    write_file(folder_ / "a.txt", "a");
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(download("a.txt"), (Json{{"err", "Could not find the Downloads folder: unknown path"}}));
    EXPECT_EQ(
        app_.call("download_items", {{"items", Json::array({{{"cwd", folder_.string()}, {"relativePath", "a.txt"}}})}}),
        (Json{{"err", "Could not find the Downloads folder: unknown path"}}));
}

// A fresh account often has no Downloads folder: the one the desktop names
// is made when a download needs it; when it cannot be, the error is about
// the folder, not the item.
TEST_F(Downloads, AMissingDownloadsFolderIsMadeOrTheErrorNamesTheFolder) {
    write_file(folder_ / "a.txt", "a");
    const fs::path home = app_.home();
    struct Case {
        std::string name;
        std::string user_dirs;  // the user-dirs file's XDG_DOWNLOAD_DIR line, or none
        fs::path downloads;     // the folder the desktop names
        std::function<void()> prepare;
        std::string error;      // empty: both downloads land in `downloads`
    };
    const Case cases[] = {
        {"no Downloads folder", "", home / "Downloads", [&] { fs::remove_all(home / "Downloads"); }, ""},
        {"a user-dirs folder whose parent is missing too", "XDG_DOWNLOAD_DIR=\"$HOME/Stuff/Incoming\"",
         home / "Stuff/Incoming", [&] { fs::remove_all(home / "Stuff"); }, ""},
        {"a file where the folder goes", "", home / "Downloads",
         [&] {
             fs::remove_all(home / "Downloads");
             write_file(home / "Downloads", "not a folder");
         },
         "Could not find the Downloads folder: Not a directory (os error 20)"},
        {"a file where a parent goes", "XDG_DOWNLOAD_DIR=\"$HOME/Stuff/Incoming\"", home / "Stuff/Incoming",
         [&] {
             fs::remove_all(home / "Stuff");
             write_file(home / "Stuff", "not a folder");
         },
         "Could not find the Downloads folder: Not a directory (os error 20)"},
    };
    const Json item = {{"cwd", folder_.string()}, {"relativePath", "a.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(app_.dir.path() / "config" / "user-dirs.dirs", c.user_dirs + "\n");
        c.prepare();
        const Json one = app_.call("download_item", item);
        // The folder goes again, so the archive must make it as well.
        if (c.error.empty()) fs::remove_all(c.downloads);
        const Json several = app_.call("download_items", {{"items", Json::array({item})}});
        if (c.error.empty()) {
            EXPECT_EQ(several, (Json{{"ok", (c.downloads / "Wynd downloads.zip").string()}}));
            EXPECT_EQ(one, (Json{{"ok", (c.downloads / "a.txt").string()}}));
            EXPECT_EQ(listing(c.downloads), std::vector<std::string>{"Wynd downloads.zip"});
        } else {
            EXPECT_EQ(one, (Json{{"err", c.error}}));
            EXPECT_EQ(several, (Json{{"err", c.error}}));
        }
    }
    fs::remove(app_.dir.path() / "config" / "user-dirs.dirs");
}

// A Downloads folder that may not be made gets the permission sentence
// naming the folder, for one item and for an archive alike.
TEST_F(Downloads, ADownloadsFolderThatMayNotBeMadeGetsThePermissionSentence) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const fs::path root = fs::canonical(app_.dir.path());
    write_file(root / "shared/a.txt", "a");
    fs::create_directories(root / "locked");
    for (const auto& path : {root, root / "shared", root / "shared/a.txt", root / "locked"})
        fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const std::string downloads = (root / "locked/Downloads").string();
    const std::string source = (root / "shared/a.txt").string();
    auto answer = as_nobody([&] {
        auto one = files::place_download(downloads, source);
        auto archive = files::place_download_zip(downloads, {source}, std::nullopt);
        return (one ? *one : one.error()) + "|" + (archive ? *archive : archive.error());
    });
    ASSERT_TRUE(answer);
    const std::string refused = "Wynd doesn't have permission to save to " + downloads +
                                ". Allow access to the Downloads folder in System Settings > Privacy & Security > "
                                "Files & Folders, then try again.";
    EXPECT_EQ(*answer, refused + "|" + refused);
    EXPECT_FALSE(fs::exists(downloads));
}

// The Downloads folder's own bytes stay as they are on disk; the copy's
// name is the shown name; the reply shows both with U+FFFD, and a path
// that is not UTF-8 is not handed to the desktop.
TEST_F(Downloads, NamesThatAreNotUtf8) {
    write_file(folder_ / "raw/\xff.bin", "raw");
    const fs::path odd_home = app_.dir.path() / "h\xfe";
    fs::create_directories(odd_home / "Downloads");
    ScopedEnv home("HOME", odd_home.c_str());
    EXPECT_EQ(download("\xEF\xBF\xBD.bin"),
              (Json{{"ok", app_.dir.path().string() + "/h\xEF\xBF\xBD/Downloads/\xEF\xBF\xBD.bin"}}));
    EXPECT_EQ(read_file(odd_home / "Downloads" / "\xEF\xBF\xBD.bin"), "raw");
    EXPECT_TRUE(app_.desktop().workspace().noted_downloads().empty());
}

TEST_F(Downloads, ConcurrentDownloadsOfOneNameTakeDifferentNames) {
    write_file(folder_ / "same.txt", std::string(256 * 1024, 's'));
    std::vector<std::future<Json>> replies;
    for (int i = 0; i < 8; ++i) replies.push_back(std::async(std::launch::async, [&] { return download("same.txt"); }));
    std::set<std::string> paths;
    for (auto& reply : replies) {
        const Json answer = reply.get();
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        paths.insert(answer["ok"].get<std::string>());
    }
    EXPECT_EQ(paths.size(), 8u);
    for (const auto& path : paths) EXPECT_EQ(read_file(path), std::string(256 * 1024, 's')) << path;
}

// The item is checked, then opened: a FIFO swapped in between must not
// hold the job in open(2) waiting for a writer. A thread swaps a regular
// file and a FIFO in and out under one name while downloads of it run;
// each must answer within the bound (a copy, or the not-a-file sentence).
TEST_F(Downloads, AFifoSwappedInAfterTheCheckIsAnsweredAtOnce) {
    const fs::path target = folder_ / "swap.bin";
    write_file(target, "regular");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); ++i) {
            const fs::path fifo = folder_ / ("fifo" + std::to_string(i));
            const fs::path file = folder_ / ("file" + std::to_string(i));
            if (::mkfifo(fifo.c_str(), 0644) == 0) ::rename(fifo.c_str(), target.c_str());
            write_file(file, "regular");
            ::rename(file.c_str(), target.c_str());
        }
    });
    const std::string refused = "Could not download " + target.string() + ".";
    const std::string downloads = app_.downloads().string();
    int copies = 0, refusals = 0;
    for (int i = 0; i < 2000; ++i) {
        auto outcome =
            std::async(std::launch::async, [&] { return files::place_download(downloads, target.string()); });
        if (outcome.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            // The job is stuck in open(2) and would hold this test forever.
            std::fprintf(stderr, "A download waited on a FIFO (iteration %d).\n", i);
            std::fflush(stderr);
            ::_exit(1);
        }
        auto placed = outcome.get();
        if (placed) {
            ++copies;
            fs::remove(*placed);
        } else {
            EXPECT_EQ(placed.error(), refused);
            ++refusals;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(copies + refusals, 0);
}

// Refusals and failures of the copy, called directly where a child process
// or a reader stands in for the system.
class CopyFailures : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(dir_.path());
        downloads_ = root_ / "Downloads";
        fs::create_directories(downloads_);
        write_file(root_ / "big.bin", std::string(300 * 1024, 'b'));
    }
    TempDir dir_{"wynd-copy"};
    fs::path root_;
    fs::path downloads_;
};

TEST_F(CopyFailures, ADownloadsFolderThatCannotBeWrittenGetsThePermissionSentence) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root_ / "big.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::permissions(downloads_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(downloads_.c_str(), 65534, 65534), 0);
    auto answer = as_nobody([&] {
        auto placed = files::place_download(downloads_.string(), (root_ / "big.bin").string());
        return placed ? *placed : "!" + placed.error();
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "!Wynd doesn't have permission to save to " + downloads_.string() +
                           ". Allow access to the Downloads folder in System Settings > Privacy & Security > "
                           "Files & Folders, then try again.");
    EXPECT_TRUE(listing(downloads_).empty());
}

TEST_F(CopyFailures, AWriteThatFailsPartWayLeavesNothing) {
    // A child whose files may not grow past 100 KiB, with the signal for
    // that ignored, so the write fails with EFBIG.
    auto answer = in_child(
        [] {
            const rlimit limit{100 * 1024, 100 * 1024};
            return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
            auto placed = files::place_download(downloads_.string(), (root_ / "big.bin").string());
            return placed ? *placed : "!" + placed.error();
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "!Could not download " + (root_ / "big.bin").string() + ": File too large (os error 27)");
    EXPECT_TRUE(listing(downloads_).empty());
}

TEST_F(CopyFailures, AReadThatFailsPartWayLeavesNothing) {
    // An interrupted read first (tried again), then one chunk, then EIO.
    int calls = 0;
    files::SourceReader failing_second = [&calls](int fd, void* buffer, std::size_t size) -> ssize_t {
        ++calls;
        if (calls == 1 || calls == 3) {
            errno = calls == 1 ? EINTR : EIO;
            return -1;
        }
        return ::read(fd, buffer, size);
    };
    auto placed = files::place_download(downloads_.string(), (root_ / "big.bin").string(), failing_second);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(),
              "Could not download " + (root_ / "big.bin").string() + ": Input/output error (os error 5)");
    EXPECT_TRUE(listing(downloads_).empty());
}

}  // namespace
}  // namespace wynd::testing
