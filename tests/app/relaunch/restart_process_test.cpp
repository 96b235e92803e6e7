// Restarts in child processes (this test program in its helper mode, see
// support/restart_helper.cpp): from a bundle through the relaunch helper,
// during a quit, from two threads at once, and outside any bundle through
// the shell's own restart.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/relaunch/command.hpp"
#include "app/relaunch/support/files.hpp"
#include "common/child_process.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {
namespace {

using nlohmann::json;

class RestartProcess : public ::testing::Test {
protected:
    // This program as <dir>/Helper.app/Contents/MacOS/relaunch-helper, with
    // an Info.plist that names "wynd-desktop" as the executable (or names
    // none) and an opener that records its arguments.
    std::filesystem::path make_bundle(bool names_executable) {
        const auto macos = bundle / "Contents/MacOS";
        std::filesystem::create_directories(macos);
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        std::error_code error;
        std::filesystem::create_hard_link(self, macos / "relaunch-helper", error);
        if (error) std::filesystem::copy_file(self, macos / "relaunch-helper");
        if (names_executable) {
            write_info_plist_naming(bundle, "wynd-desktop");
        } else {
            write_info_plist(bundle, nullptr);
        }
        write_script(macos / "wynd-open", "printf '%s\\n' \"$*\" >> '" + (dir / "opened").string() + "'\n");
        return macos / "relaunch-helper";
    }

    // Runs `program` in helper `mode` and gives its report.
    json run(const std::filesystem::path& program, const std::string& mode, const std::string& target = {}) {
        ChildProcess::Options options;
        options.argv = {program.string(), "--first-argument"};
        options.env = Environment::current()
                          .set("WYND_RELAUNCH_HELPER", mode)
                          .set("WYND_RELAUNCH_TARGET", target)
                          .set("WYND_RELAUNCH_STARTS", (dir / "starts").string())
                          .set("HOME", (dir / "home").string())
                          .set("XDG_CONFIG_HOME", (dir / "config").string())
                          .unset("WYND_HEADLESS_CONTROL");
        options.stderr_file = dir / "stderr";
        ChildProcess helper(std::move(options));
        const auto line = helper.read_line();
        if (!line) {
            ADD_FAILURE() << "no report; stderr: " << read_text(dir / "stderr");
            return json();
        }
        report_rest = helper.read_to_end();
        ended = helper.wait();
        EXPECT_TRUE(ended) << "the helper did not end";
        helper_pid = helper.pid();
        return json::parse(*line);
    }

    // Waits until the opener has recorded a call.
    std::string opened() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            auto text = read_text(dir / "opened");
            if (!text.empty()) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    std::vector<std::string> expected_argv(const std::filesystem::path& fallback) const {
        return expected_argv(bundle, fallback);
    }

    std::vector<std::string> expected_argv(const std::filesystem::path& opened,
                                           const std::filesystem::path& fallback) const {
        return {"/bin/sh",
                "-c",
                std::string(relaunch::RELAUNCH_SCRIPT),
                "wynd-relaunch",
                std::to_string(helper_pid),
                opened.string(),
                "--relaunch-activate",
                fallback.string(),
                (opened / "Contents/MacOS/wynd-open").string(),
                (dir / "config/com.wynd.relaunch-test/update-diagnostics.log").string(),
                "0.05",
                "1200",
                "0.15",
                "0.25",
                "10"};
    }

    TempDir dir{"wynd-restart"};
    std::filesystem::path bundle = dir / "Helper.app";
    std::optional<Ended> ended;
    std::string report_rest;
    pid_t helper_pid = -1;
};

TEST_F(RestartProcess, FromABundleOneDetachedHelperReopensItOnceTheProcessHasEnded) {
    struct Case {
        const char* mode;
        bool names_executable;
    };
    for (const Case& c : {Case{"once", true}, Case{"twice", true}, Case{"once", false}}) {
        SCOPED_TRACE(std::string(c.mode) + (c.names_executable ? "" : ", Info.plist names no executable"));
        std::filesystem::remove_all(bundle);
        std::filesystem::remove(dir / "opened");
        std::filesystem::remove(dir / "starts");
        const auto program = make_bundle(c.names_executable);
        const json report = run(program, c.mode);
        ASSERT_TRUE(report.is_object());
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->exited_with(0)) << *ended;
        EXPECT_EQ(report["code"], 0);
        EXPECT_EQ(report["restart"], false) << "the helper relaunches, not the shell";
        EXPECT_EQ(report["relaunching"], true);
        // One helper, even from two threads at once. Its fallback is the
        // executable Info.plist names, else the running one.
        ASSERT_EQ(report["children"].size(), 1u) << report.dump();
        const json& child = report["children"][0];
        const auto fallback = c.names_executable ? bundle / "Contents/MacOS/wynd-desktop" : program;
        EXPECT_EQ(child["argv"].get<std::vector<std::string>>(), expected_argv(fallback));
        EXPECT_EQ(child["pgrp"], child["pid"]) << "a process group of its own";
        EXPECT_EQ(child["cwd"], "/");
        EXPECT_EQ(child["streams"], json({"/dev/null", "/dev/null", "/dev/null"}));

        EXPECT_EQ(opened(), bundle.string() + " --args --relaunch-activate\n");
        EXPECT_EQ(read_text(dir / "starts"), std::to_string(helper_pid) + " --first-argument\n")
            << "the recording opener starts nothing";
    }
}

TEST_F(RestartProcess, ASwitchOpensTheOtherBundleThroughItsOpenerAndEndsThisProcess) {
    const auto program = make_bundle(true);
    const auto other = dir / "Other.app";
    write_info_plist_naming(other, "other-desktop");
    write_script(other / "Contents/MacOS/wynd-open",
                 "printf '%s\\n' \"$*\" >> '" + (dir / "opened").string() + "'\n");
    const json report = run(program, "switch", other.string());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
    EXPECT_EQ(report["switched"], true);
    EXPECT_EQ(report["restart"], false);
    ASSERT_EQ(report["children"].size(), 1u) << report.dump();
    EXPECT_EQ(report["children"][0]["argv"].get<std::vector<std::string>>(),
              expected_argv(other, other / "Contents/MacOS/other-desktop"));
    EXPECT_EQ(opened(), other.string() + " --args --relaunch-activate\n");
}

TEST_F(RestartProcess, DuringAQuitItOnlyExits) {
    const auto program = make_bundle(true);
    const json report = run(program, "quit");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
    EXPECT_EQ(report, json({{"code", 0}, {"restart", false}, {"relaunching", false}, {"children", json::array()}}));
}

TEST_F(RestartProcess, OutsideABundleTheShellStartsTheSameExecutableAgainInPlace) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    ASSERT_NE(self.parent_path().parent_path().parent_path().extension(), ".app");
    const json report = run(self, "once");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended << read_text(dir / "stderr");
    EXPECT_EQ(report, json({{"code", 0}, {"restart", true}, {"relaunching", false}, {"children", json::array()}}));
    EXPECT_EQ(report_rest, "{\"again\":true}\n");
    const auto id = std::to_string(helper_pid);
    EXPECT_EQ(read_text(dir / "starts"), id + " --first-argument\n" + id + " --first-argument\n");
}

}  // namespace
}  // namespace wynd::testing
