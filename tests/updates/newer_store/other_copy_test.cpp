// Another installed copy that can open the projects: which of the listed
// application bundles is offered.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/temp_dir.hpp"
#include "updates/newer_store/other_copy.hpp"

namespace wynd::newer_store {
namespace {

namespace fs = std::filesystem;

// A bundle `name`.app whose Info.plist carries `version` (none: no key).
fs::path bundle(const fs::path& dir, const std::string& name, std::optional<std::string> version) {
    const fs::path path = dir / (name + ".app");
    std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                        R"(<key>CFBundleIdentifier</key><string>com.wynd.desktop</string>)";
    if (version) plist += "<key>CFBundleShortVersionString</key><string>" + *version + "</string>";
    plist += "</dict></plist>";
    testing::write_file(path / "Contents" / "Info.plist", plist);
    return path;
}

TEST(OtherCopy, FirstListedCopyOfTheSavingChannelThatIsNewEnoughAndNotThisOne) {
    testing::TempDir dir;
    const auto older = bundle(dir.path(), "Older", "1.4.0-beta.2");
    const auto stable = bundle(dir.path(), "Stable", "1.5.0");
    const auto own = bundle(dir.path(), "Own", "1.6.0-beta.1");
    const auto unversioned = bundle(dir.path(), "Unversioned", std::nullopt);
    const auto unreadable = bundle(dir.path(), "Unreadable", "1.6");
    const auto same = bundle(dir.path(), "Same", "1.4.0-beta.3");
    const auto newer = bundle(dir.path(), "Newer", "2.0.0-beta.1");
    const auto nightly = bundle(dir.path(), "Nightly", "3.0.0-nightly.4");
    fs::create_directory_symlink(same, dir.path() / "Link.app");
    const fs::path link = dir.path() / "Link.app";

    const Refusal beta{SavedBy{"1.4.0-beta.3", "beta"}, std::nullopt, std::nullopt, std::nullopt};
    const Refusal dev{SavedBy{"1.4.0", "dev"}, std::nullopt, std::nullopt, std::nullopt};
    const Refusal stable_saved{SavedBy{"1.5.0", "stable"}, std::nullopt, std::nullopt, std::nullopt};
    const Refusal bad_version{SavedBy{"1.4", "beta"}, std::nullopt, std::nullopt, std::nullopt};
    const Refusal no_saved_by{};

    struct Case {
        const char* name;
        const Refusal& refusal;
        std::vector<fs::path> candidates;
        std::optional<fs::path> own_bundle;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"skips older, other channel, own, unversioned, unreadable", beta,
         {older, stable, own, unversioned, unreadable, same, newer}, own, same},
        {"the first that qualifies wins", beta, {newer, same}, std::nullopt, newer},
        {"own bundle is known through its canonical path", beta, {link, newer}, link, newer},
        {"a link is offered as its canonical path", beta, {link}, std::nullopt, same},
        {"dev accepts any channel", dev, {older, nightly}, std::nullopt, nightly},
        {"stable wants a version without pre-release", stable_saved, {own, stable}, std::nullopt, stable},
        {"nothing qualifies", beta, {older, stable}, std::nullopt, std::nullopt},
        {"a missing candidate is skipped", beta, {dir.path() / "Gone.app", same}, std::nullopt, same},
        {"saving version not semantic", bad_version, {same, newer}, std::nullopt, std::nullopt},
        {"no savedBy", no_saved_by, {same}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_other_copy(c.refusal, c.candidates, c.own_bundle), c.expected);
    }
}

TEST(OtherCopy, ApplicationsFolderBundlesWithTheIdentifierInNameOrder) {
    testing::TempDir dir;
    const char* saved_home = std::getenv("HOME");
    const std::string saved = saved_home ? saved_home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    const auto apps = dir.path() / "Applications";
    const auto b = bundle(apps, "B", "1.0.0");
    const auto a = bundle(apps, "A", "1.0.0");
    testing::write_file(apps / "Other.app" / "Contents" / "Info.plist",
                     R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key>)"
                     R"(<string>com.example.other</string></dict></plist>)");
    fs::create_directories(apps / "NotABundle");
    const auto found = applications_with_identifier("com.wynd.desktop");
    if (saved_home) ::setenv("HOME", saved.c_str(), 1);
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(found[1], b);
    for (const auto& path : found) EXPECT_NE(path.filename(), "Other.app");
}

}  // namespace
}  // namespace wynd::newer_store
