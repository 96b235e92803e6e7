// Folder item paths on a real temporary tree: what resolves inside the
// Folder, what escapes it, the fallback search for a bare name with its
// limits, and full paths for revealing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "exchange/files/paths.hpp"
#include "exchange/files/support/files_app.hpp"

namespace wynd::files {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Makes `count` empty files named f0, f1, … in `folder`.
void fill(const fs::path& folder, std::size_t count) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

class FolderPaths : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(dir_.path());
        folder_ = root_ / "Folder";
        write_file(folder_ / "top.txt", "top");
        write_file(folder_ / "sub/inner.txt", "inner");
        write_file(folder_ / "docs/2024/report.pdf", "report");
        write_file(folder_ / "dup/a/twice.txt", "1");
        write_file(folder_ / "dup/b/twice.txt", "2");
        write_file(folder_ / ".git/hidden.txt", "");
        write_file(folder_ / "node_modules/module.txt", "");
        write_file(root_ / "Outside/secret.txt", "secret");
        write_file(root_ / "Folder2/x", "");
        fs::create_directories(folder_ / "sub/only-a-folder");
        fs::create_directories(folder_ / "topdir");
        fs::create_symlink(root_ / "Outside/secret.txt", folder_ / "out");
        fs::create_symlink(folder_ / "sub/inner.txt", folder_ / "inlink");
        fs::create_symlink(root_ / "Folder2", folder_ / "sneaky");
        fs::create_symlink(folder_ / "top.txt", folder_ / "sub/only-a-link.txt");
    }

    TempDir dir_{"wynd-paths"};
    fs::path root_;
    fs::path folder_;
};

TEST_F(FolderPaths, ResolvesInsideTheFolderAndRefusesWhatEscapes) {
    const std::string F = folder_.string();
    const std::string escapes = "Path escapes the Folder.";
    struct Case {
        std::string relative;
        std::string resolved;  // the path, or "!" and the error
    };
    const Case cases[] = {
        {"", F},
        {".", F},
        {"./", F},
        {"top.txt", F + "/top.txt"},
        {"./sub//inner.txt", F + "/sub/inner.txt"},
        {"sub/./inner.txt", F + "/sub/inner.txt"},
        {"topdir", F + "/topdir"},
        // A link inside the Folder resolves to its target.
        {"inlink", F + "/sub/inner.txt"},
        {"a/../top.txt", "!" + escapes},
        {"sub/..", "!" + escapes},
        {"/etc/hosts", "!" + escapes},
        {"a\\b", "!" + escapes},
        {std::string("top.txt\0x", 9), "!" + escapes},
        {"out", "!" + escapes},
        // Folder2 begins with the Folder's text but is not inside it.
        {"sneaky/x", "!" + escapes},
        // Two components, or a leading ".": no search.
        {"sub/missing.txt", "!Could not read " + F + "/sub/missing.txt: No such file or directory (os error 2)"},
        {"./missing.txt", "!Could not read " + F + "/./missing.txt: No such file or directory (os error 2)"},
        {"./report.pdf", "!Could not read " + F + "/./report.pdf: No such file or directory (os error 2)"},
        {"top.txt/x", "!Could not read " + F + "/top.txt/x: Not a directory (os error 20)"},
        // A bare name missing at the top is searched for below.
        {"report.pdf", F + "/docs/2024/report.pdf"},
        {"report.pdf/", F + "/docs/2024/report.pdf"},
        {"twice.txt", "!Could not read twice.txt: more than one match."},
        {"hidden.txt", "!Could not read hidden.txt: No such file or directory"},
        {"module.txt", "!Could not read module.txt: No such file or directory"},
        {"only-a-link.txt", "!Could not read only-a-link.txt: No such file or directory"},
        {"only-a-folder", "!Could not read only-a-folder: No such file or directory"},
        {"Report.pdf", "!Could not read Report.pdf: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_within(F, c.relative);
        const std::string got = resolved ? *resolved : "!" + resolved.error();
        EXPECT_EQ(got, c.resolved) << "relative path: " << c.relative;
    }
}

TEST_F(FolderPaths, TheFolderItselfMustResolve) {
    const std::string missing = (root_ / "Gone").string();
    EXPECT_EQ(resolve_within(missing, "a.txt").error(),
              "Could not resolve the Folder " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(resolve_within("", "").error(), "Could not resolve the Folder : No such file or directory (os error 2)");
    // The Folder as sent, through a link and with a trailing "/", is named
    // by its canonical path.
    fs::create_symlink(folder_, root_ / "via-link");
    EXPECT_EQ(resolve_within((root_ / "via-link").string() + "/", "top.txt"), (folder_ / "top.txt").string());
}

TEST_F(FolderPaths, TheSearchRefusesNamesThatAreNotPlainNames) {
    for (const std::string& name : {std::string(), std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)})
        EXPECT_EQ(locate_by_basename(folder_.string(), name).error(), "Path escapes the Folder.");
}

// The walk counts every entry it examines; the match sits early and the
// bulk in a folder listed after it: Folder/d/{target.txt, e/{f0 … }}.
TEST(FolderSearch, StopsAfterTwentyThousandEntriesEvenWithAMatchInHand) {
    for (const std::size_t total : {std::size_t{20'000}, std::size_t{20'001}}) {
        TempDir dir("wynd-search");
        const fs::path folder = fs::canonical(dir.path());
        write_file(folder / "d/target.txt", "");
        fill(folder / "d/e", total - 3);  // d, target.txt and e are three entries
        auto found = resolve_within(folder.string(), "target.txt");
        if (total == 20'000)
            EXPECT_EQ(found, (folder / "d/target.txt").string());
        else
            EXPECT_EQ(found.error(), "Stopped searching the Folder.");
    }
}

TEST(FolderSearch, HiddenFoldersAndModulesAreNeverListedSoTheirEntriesAreNotCounted) {
    TempDir dir("wynd-search");
    const fs::path folder = fs::canonical(dir.path());
    fill(folder / ".cache", 15'000);
    fill(folder / "node_modules", 15'000);
    write_file(folder / "a/target.txt", "");
    EXPECT_EQ(resolve_within(folder.string(), "target.txt"), (folder / "a/target.txt").string());
    // The Folder itself is listed even when its own name is hidden.
    write_file(folder / ".cache/deep/x.txt", "");
    EXPECT_EQ(locate_by_basename((folder / ".cache").string(), "x.txt"), (folder / ".cache/deep/x.txt").string());
}

// A folder that cannot be listed is passed over without an error: as
// another user, the copy of t.txt in the closed folder is not seen, so the
// one in the open folder is the only match (as root both are).
TEST(FolderSearch, AFolderThatCannotBeListedIsPassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir("wynd-search");
    const fs::path folder = fs::canonical(dir.path());
    write_file(folder / "closed/t.txt", "");
    write_file(folder / "open/t.txt", "");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder / "open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder / "closed", fs::perms::owner_all);
    EXPECT_EQ(resolve_within(folder.string(), "t.txt").error(), "Could not read t.txt: more than one match.");
    auto seen = testing::as_nobody([&] {
        auto found = resolve_within(folder.string(), "t.txt");
        return found ? *found : "!" + found.error();
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (folder / "open/t.txt").string());
}

TEST(FullPaths, ReadsHomeRelativeAndFullPathsWithoutResolvingThem) {
    const std::optional<std::string> home = "/home/ann";
    struct Case {
        std::string path;
        std::optional<std::string> home;
        std::string expected;  // the path, or "!" and the error
    };
    const Case cases[] = {
        {"~", home, "/home/ann/"},
        {"~/", home, "/home/ann/"},
        {"~/Documents/a.txt", home, "/home/ann/Documents/a.txt"},
        {"~//Documents", home, "/home/ann/Documents"},
        {"~", std::string("/home/ann/"), "/home/ann/"},
        {"/x/../y", home, "/x/../y"},
        {"/x/../y", std::nullopt, "/x/../y"},
        {"~bob/a.txt", home, "!Not a full path."},
        {"", home, "!Not a full path."},
        {"a.txt", home, "!Not a full path."},
        {std::string("/a\0b", 4), home, "!Not a full path."},
        {"~", std::nullopt, "!Cannot locate the home folder."},
        {"~/a.txt", std::nullopt, "!Cannot locate the home folder."},
        {"~/a.txt", std::string(""), "!Not a full path."},
    };
    for (const auto& c : cases) {
        auto full = absolute_path(c.path, c.home);
        EXPECT_EQ(full ? *full : "!" + full.error(), c.expected) << "path: " << c.path;
    }
}

}  // namespace
}  // namespace wynd::files
