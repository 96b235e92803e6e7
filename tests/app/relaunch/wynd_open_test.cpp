// The bundle's opener, wynd-open, as the relaunch helper runs it: the build's
// program against small bundles whose executable is a shell script.

#include <gtest/gtest.h>

#include <thread>

#include "app/relaunch/support/files.hpp"
#include "common/child_process.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {
namespace {

const std::filesystem::path OPENER = std::filesystem::path(WYND_BUNDLE_DIR) / "Contents/MacOS/wynd-open";

struct Run {
    Ended ended;
    std::string stderr_text;
};

Run open_bundle(const TempDir& dir, std::vector<std::string> args) {
    ChildProcess::Options options;
    options.argv = {OPENER.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stderr_file = dir / "stderr";
    std::filesystem::remove(dir / "stderr");
    ChildProcess opener(std::move(options));
    auto ended = opener.wait();
    EXPECT_TRUE(ended) << "wynd-open did not end";
    return {ended.value_or(Ended{}), read_text(dir / "stderr")};
}

std::string wait_for_file(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto text = read_text(path); text.ends_with("end\n")) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_text(path);
}

TEST(WyndOpen, StartsTheNamedExecutableInANewSessionOnTheNullDeviceAndDoesNotWaitForIt) {
    TempDir dir;
    const auto bundle = dir / "Good.app";
    write_info_plist_naming(bundle, "good-app");
    // It records its arguments, whether it leads its own session and where
    // its standard streams go, then stays until the test releases it (at
    // most 20 s).
    write_script(bundle / "Contents/MacOS/good-app",
                 "record='" + (dir / "record").string() + "'\n"
                 "printf 'args:' > \"$record\"\n"
                 "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$record\"; done\n"
                 "set -- $(cut -d')' -f2 /proc/$$/stat)\n"
                 "if [ \"$4\" = \"$$\" ]; then echo ' leader' >> \"$record\"; else echo ' member' >> \"$record\"; fi\n"
                 "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                 "echo \"$streams\" >> \"$record\"\n"
                 "echo end >> \"$record\"\n"
                 "i=0; while [ ! -e '" + (dir / "release").string() + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n");

    const auto run = open_bundle(dir, {bundle.string(), "--args", "--relaunch-activate", "two words"});
    EXPECT_TRUE(run.ended.exited_with(0)) << run.ended << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_EQ(wait_for_file(dir / "record"),
              "args:[--relaunch-activate][two words] leader\n/dev/null /dev/null /dev/null\nend\n");
    write_file(dir / "release", "");

    std::filesystem::remove(dir / "record");
    EXPECT_TRUE(open_bundle(dir, {bundle.string()}).ended.exited_with(0)) << "no --args: no arguments";
    EXPECT_TRUE(wait_for_file(dir / "record").starts_with("args: leader\n"));
}

TEST(WyndOpen, WhatCannotStartEndsWithStatusOneAndTheReason) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string name;   // CFBundleExecutable
        bool make_file;     // a file by that name
        std::string error;  // what follows "wynd-open: "
    };
    const auto bundle = dir / "Bad.app";
    const std::string macos = (bundle / "Contents/MacOS/").string();
    const std::vector<Case> cases = {
        {"a missing executable", "absent", false,
         "cannot start " + macos + "absent: No such file or directory.\n"},
        {"a file that may not run", "plain", true, "cannot start " + macos + "plain: Permission denied.\n"},
        {"the parent folder", "..", false, bundle.string() + " names no executable in Contents/Info.plist.\n"},
        {"a path", "MacOS/x", false, bundle.string() + " names no executable in Contents/Info.plist.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(bundle);
        write_info_plist_naming(bundle, c.name);
        if (c.make_file) write_file(bundle / "Contents/MacOS" / c.name, "#!/bin/sh\n");
        const auto run = open_bundle(dir, {bundle.string(), "--args", "--relaunch-activate"});
        EXPECT_TRUE(run.ended.exited_with(1)) << run.ended;
        EXPECT_EQ(run.stderr_text, "wynd-open: " + c.error);
    }
    const auto misuse = open_bundle(dir, {bundle.string(), "--relaunch-activate"});
    EXPECT_TRUE(misuse.ended.exited_with(1));
    EXPECT_EQ(misuse.stderr_text, "wynd-open: usage: wynd-open <bundle> [--args <argument>...]\n");
}

}  // namespace
}  // namespace wynd::testing
