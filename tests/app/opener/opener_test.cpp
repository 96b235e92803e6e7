// The outside opener with the recording tool in place of the desktop's
// tools: the argument vector of each operation, the bounded wait, the
// reaping of a slow tool, and the failures.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/opener/opener.hpp"
#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"

namespace wynd::opener {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Children of this process that have ended but were not waited for.
int zombie_children() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return -1;
    const std::string me = std::to_string(::getpid());
    while (dirent* entry = ::readdir(proc)) {
        const std::string stat = slurp(fs::path("/proc") / entry->d_name / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent == me && state == "Z") ++zombies;
    }
    ::closedir(proc);
    return zombies;
}

class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("WYND_OPENER_TOOL", WYND_RECORD_TOOL, 1);
        ::setenv("WYND_RECORD_TOOL_LOG", (dir_ / "tool.log").c_str(), 1);
        ASSERT_NO_THROW(app_.start_app());
    }
    void TearDown() override {
        for (const char* name : {"WYND_OPENER_TOOL", "WYND_RECORD_TOOL_LOG", "WYND_RECORD_TOOL_SLEEP_MS",
                                 "WYND_RECORD_TOOL_EXIT"})
            ::unsetenv(name);
    }
    shell::AppHandle handle() const { return *app_.app; }
    std::string log() const { return slurp(dir_ / "tool.log"); }

    testing::TempDir dir_{"wynd-opener"};
    testing::HeadlessApp app_;
};

TEST_F(Opener, GivesEachOperandAsOneArgument) {
    EXPECT_EQ(open_url(handle(), "HTTPS://Example.com/a b?q=\"x\""), true);
    EXPECT_EQ(open(handle(), "/tmp/a b; rm -rf x"), true);
    EXPECT_EQ(reveal(handle(), "/tmp/$(id)"), true);
    EXPECT_EQ(open_url_with(handle(), "com.example.mail", "mailto:a@b.c"), true);
    EXPECT_EQ(open_with(handle(), "Preview", "/tmp/p.png"), true);
    EXPECT_EQ(log(),
              R"j(["open","-u","https://example.com/a%20b?q=%22x%22"])j" "\n"
              R"j(["open","/tmp/a b; rm -rf x"])j" "\n"
              R"j(["open","-R","/tmp/$(id)"])j" "\n"
              R"j(["open","-b","com.example.mail","-u","mailto:a@b.c"])j" "\n"
              R"j(["open","-a","Preview","/tmp/p.png"])j" "\n");
}

TEST_F(Opener, RefusesOperandsAToolWouldMisread) {
    EXPECT_FALSE(open(handle(), "-R"));
    EXPECT_FALSE(open_with(handle(), "Preview", "relative.png"));
    EXPECT_FALSE(open_url(handle(), "not a url"));
    EXPECT_EQ(log(), "");
}

TEST_F(Opener, AToolStillRunningAfterTwoSecondsCountsAsOpenedAndIsReaped) {
    ::setenv("WYND_RECORD_TOOL_SLEEP_MS", "3000", 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(open_url(handle(), "https://example.com/"), true);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 2s + 500ms);
    // The tool ends a second later; nobody here waits for it, yet it leaves
    // no zombie behind.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(Opener, ToolFailuresAndAMissingTool) {
    ::setenv("WYND_RECORD_TOOL_EXIT", "1", 1);
    EXPECT_EQ(open_url(handle(), "https://example.com/"), false);
    ::setenv("WYND_OPENER_TOOL", (dir_ / "missing-tool").c_str(), 1);
    auto missing = open_url(handle(), "https://example.com/");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

TEST(OpenerRun, ReportsAFinishedToolWithoutWaiting) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"true", {}, true}), true);
    EXPECT_EQ(run({"false", {}, true}), false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace wynd::opener
