// The project history copy's folders: the private parent in the cache
// folder, a fresh copy folder, and removal that never follows links. (The
// runtime over the copy: tests/integration/history_copy_runtime_test.cpp.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/files.hpp"
#include "common/temp_dir.hpp"
#include "updates/newer_store/history_copy.hpp"

namespace wynd::newer_store {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::mask; }

TEST(HistoryCopyFolder, PrivateParentIsMadeOrRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& cache, const fs::path& outside)> prepare;
        const char* refusal;  // a part of the error; nullptr: accepted
    };
    const Case cases[] = {
        {"missing: made 0700, cache folder too", [](const fs::path&, const fs::path&) {}, nullptr},
        {"existing and private", [](const fs::path& cache, const fs::path&) {
             fs::create_directories(cache / "history-copies");
             fs::permissions(cache / "history-copies", fs::perms::owner_all, fs::perm_options::replace);
         }, nullptr},
        {"a link to a private folder", [](const fs::path& cache, const fs::path& outside) {
             fs::create_directories(cache);
             fs::permissions(outside, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(outside, cache / "history-copies");
         }, "is a link"},
        {"a dangling link", [](const fs::path& cache, const fs::path& outside) {
             fs::create_directories(cache);
             fs::create_directory_symlink(outside / "gone", cache / "history-copies");
         }, "is a link"},
        {"open to the group", [](const fs::path& cache, const fs::path&) {
             fs::create_directories(cache / "history-copies");
             fs::permissions(cache / "history-copies", fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec, fs::perm_options::replace);
         }, "open to other users"},
        {"writable by anyone", [](const fs::path& cache, const fs::path&) {
             fs::create_directories(cache / "history-copies");
             fs::permissions(cache / "history-copies", fs::perms::all, fs::perm_options::replace);
         }, "open to other users"},
        {"a file", [](const fs::path& cache, const fs::path&) {
             testing::write_file(cache / "history-copies", "x");
         }, "is not a folder"},
        {"another user's", [](const fs::path& cache, const fs::path&) {
             fs::create_directories(cache / "history-copies");
             fs::permissions(cache / "history-copies", fs::perms::owner_all, fs::perm_options::replace);
             if (::geteuid() == 0) (void)::chown((cache / "history-copies").c_str(), 65534, 65534);
         }, "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path cache = dir / "cache" / "com.wynd.desktop";
        fs::create_directories(dir / "outside");
        c.prepare(cache, dir / "outside");
        if (std::string(c.name) == "another user's" && ::geteuid() != 0) continue;  // needs chown
        auto parent = private_copy_parent(cache);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(parent) << parent.error();
            EXPECT_EQ(*parent, cache / "history-copies");
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(*parent)));
            EXPECT_EQ(mode_of(*parent), fs::perms::owner_all);
        } else {
            ASSERT_FALSE(parent);
            EXPECT_NE(parent.error().find(c.refusal), std::string::npos) << parent.error();
            // A refused folder is left as it was: nothing is made through a link.
            EXPECT_FALSE(fs::exists(dir / "outside" / "wynd-history-copy-1"));
        }
    }
}

TEST(HistoryCopyFolder, FreshFolderReplacesALeftoverAndRemovalNeverFollowsLinks) {
    testing::TempDir dir;
    const fs::path parent = dir / "history-copies";
    fs::create_directories(parent);
    // Kept safe: reached from inside the copy only through links.
    testing::write_file(dir / "keep" / "precious.txt", "keep me");
    testing::write_file(dir / "keep-file.txt", "keep me too");

    const fs::path leftover = parent / "wynd-history-copy-4242";
    testing::write_file(leftover / "data" / "old" / "store.db", "old");
    fs::create_directory_symlink(dir / "keep", leftover / "data" / "linked-folder");
    fs::create_symlink(dir / "keep-file.txt", leftover / "data" / "old" / "linked-file");

    auto folder = fresh_copy_folder(parent, 4242);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, leftover);
    EXPECT_TRUE(fs::is_empty(*folder / "data"));
    EXPECT_EQ(mode_of(*folder), fs::perms::owner_all);
    EXPECT_EQ(mode_of(*folder / "data"), fs::perms::owner_all);
    EXPECT_EQ(testing::read_file(dir / "keep" / "precious.txt"), "keep me");
    EXPECT_EQ(testing::read_file(dir / "keep-file.txt"), "keep me too");

    // The copy folder itself swapped for a link: the link goes, its target stays.
    fs::remove_all(*folder);
    fs::create_directory_symlink(dir / "keep", *folder);
    ASSERT_TRUE(remove_tree(*folder));
    EXPECT_FALSE(fs::exists(fs::symlink_status(*folder)));
    EXPECT_EQ(testing::read_file(dir / "keep" / "precious.txt"), "keep me");
    EXPECT_TRUE(remove_tree(dir / "nothing-here"));
}

}  // namespace
}  // namespace wynd::newer_store
