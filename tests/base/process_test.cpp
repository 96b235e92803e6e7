#include "base/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "base/line_reader.hpp"

namespace wynd::base {
namespace {

using namespace std::chrono_literals;

std::string read_all(UniqueFd& fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

Child start_shell(const std::string& script, SpawnOptions options = {}) {
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.stdout_mode = Stdio::pipe;
    auto child = spawn(std::move(options));
    EXPECT_TRUE(child) << (child ? "" : child.error());
    return std::move(*child);
}

TEST(Process, EnvironmentIsExactlyAsGiven) {
    auto child = spawn({.program = "/usr/bin/env",
                        .env = Environment{{"ONLY", "this"}, {"SECOND", "a=b c"}},
                        .stdout_mode = Stdio::pipe});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(read_all(child->stdout_pipe), "ONLY=this\nSECOND=a=b c\n");
    EXPECT_TRUE(child->wait()->success());
}

TEST(Process, ChildSeesNoStrayDescriptors) {
    // A descriptor opened without close-on-exec by someone else in this
    // process must not reach the child either.
    UniqueFd leaky(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaky);
    auto child = start_shell("ls /proc/self/fd", {.stdin_mode = Stdio::pipe, .stderr_mode = Stdio::pipe});
    // 0, 1, 2 and the descriptor ls opens to read the folder.
    auto listed = read_all(child.stdout_pipe);
    std::vector<std::string> fds;
    LineSplitter split;
    split.feed(listed);
    while (auto line = split.next()) fds.push_back(line->text);
    ASSERT_EQ(fds.size(), 4u) << listed;
    EXPECT_EQ(fds[0], "0");
    EXPECT_EQ(fds[1], "1");
    EXPECT_EQ(fds[2], "2");
    EXPECT_TRUE(child.wait()->success());
    // Descriptors this helper gave the parent are close-on-exec too.
    for (int fd : {child.stdin_pipe.get(), child.stdout_pipe.get(), child.stderr_pipe.get()})
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(Process, ChildLeadsItsOwnProcessGroup) {
    // Field 5 of /proc/<pid>/stat is the process group.
    auto child = start_shell("cut -d' ' -f5 /proc/$$/stat; echo $$");
    auto out = read_all(child.stdout_pipe);
    EXPECT_EQ(out, std::to_string(child.pid()) + "\n" + std::to_string(child.pid()) + "\n");
    EXPECT_NE(::getpgid(child.pid()), ::getpgrp());
    child.wait();
}

TEST(Process, PipesCarryBothWaysAndCwdApplies) {
    auto child = start_shell("pwd; cat; echo err >&2", {.cwd = "/tmp", .stdin_mode = Stdio::pipe, .stderr_mode = Stdio::pipe});
    ASSERT_TRUE(write_all(child.stdin_pipe.get(), "hello\nworld\n"));
    child.stdin_pipe.reset();
    EXPECT_EQ(read_all(child.stdout_pipe), "/tmp\nhello\nworld\n");
    EXPECT_EQ(read_all(child.stderr_pipe), "err\n");
    EXPECT_TRUE(child.wait()->success());
}

TEST(Process, SigpipeIsResetInTheChild) {
    ignore_sigpipe();
    // `yes` writing into a closed pipe must die of SIGPIPE, not loop on EPIPE.
    auto child = spawn({.program = "/usr/bin/yes", .stdout_mode = Stdio::pipe});
    ASSERT_TRUE(child) << child.error();
    child->stdout_pipe.reset();
    auto status = child->wait_for(10s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->signal, SIGPIPE);
}

TEST(Process, ChildStartsWithNoSignalBlockedAndTheCallerKeepsItsMask) {
    // The child is started with every signal blocked, since it runs in this
    // process's memory until it execs; it must not keep that mask, and the
    // thread that started it must get its own mask back.
    struct Case {
        const char* name;
        std::optional<int> death_signal;
        bool other_thread;  // a child with a death signal then starts on the spawner thread
    } cases[] = {
        {"main thread", std::nullopt, false},
        {"main thread, parent-death signal", SIGKILL, false},
        {"other thread, parent-death signal", SIGKILL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto check = [&] {
            sigset_t usr1;
            ::sigemptyset(&usr1);
            ::sigaddset(&usr1, SIGUSR1);
            ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
            auto child = start_shell("grep SigBlk /proc/self/status", {.parent_death_signal = c.death_signal});
            sigset_t after;
            ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
            EXPECT_EQ(read_all(child.stdout_pipe), "SigBlk:\t0000000000000000\n");
            EXPECT_TRUE(child.wait()->success());
            EXPECT_TRUE(::sigismember(&after, SIGUSR1));
            EXPECT_FALSE(::sigismember(&after, SIGTERM));
            ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr), 0);
        };
        if (c.other_thread) {
            std::thread(check).join();
        } else {
            check();
        }
    }
}

TEST(Process, WaitWithTimeOutAndKillGroup) {
    auto child = start_shell("sleep 30 & sleep 30; echo never");
    auto still = child.wait_for(20ms);
    ASSERT_TRUE(still);
    EXPECT_FALSE(*still);
    ASSERT_TRUE(child.kill_group(SIGTERM));
    auto done = child.wait_for(10s);
    ASSERT_TRUE(done && *done);
    EXPECT_EQ((*done)->signal, SIGTERM);
    // The background sleep was in the group too, so the pipe is closed by now.
    EXPECT_EQ(read_all(child.stdout_pipe), "");
    // Waiting again gives the same status; killing a reaped child does nothing.
    EXPECT_EQ(child.wait()->signal, SIGTERM);
    EXPECT_TRUE(child.kill());
}

TEST(Process, AnEndedChildIsSeenWithoutBeingReaped) {
    auto child = start_shell("read line; exit 3", {.stdin_mode = Stdio::pipe});
    EXPECT_FALSE(wait_ended(child.pid(), 20ms)) << "it waits for its input";
    ASSERT_TRUE(child.has_ended());
    EXPECT_FALSE(*child.has_ended());
    child.stdin_pipe.reset();
    ASSERT_TRUE(wait_ended(child.pid(), 10s));
    // Seen twice, still a zombie: its pid stays reserved until it is reaped.
    EXPECT_TRUE(wait_ended(child.pid(), 0ms));
    EXPECT_TRUE(*child.has_ended());
    EXPECT_FALSE(child.reaped());
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child.pid())));
    EXPECT_EQ(child.wait()->code, 3);
    EXPECT_TRUE(*child.has_ended());
    EXPECT_FALSE(wait_ended(child.pid(), 0ms)) << "reaped: no child of this process any more";
    EXPECT_FALSE(wait_ended(1, 0ms)) << "not a child of this process";
}

TEST(Process, MissingProgramFailsWithASentence) {
    auto missing = spawn({.program = "/nonexistent/tool"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Could not start /nonexistent/tool: No such file or directory.");
    auto not_in_path = spawn({.program = "no-such-tool-here", .env = Environment{{"PATH", "/bin"}}});
    ASSERT_FALSE(not_in_path);
    auto bad_cwd = spawn({.program = "/bin/true", .cwd = "/nonexistent"});
    ASSERT_FALSE(bad_cwd);
    EXPECT_EQ(bad_cwd.error(), "Could not start /bin/true: No such file or directory.");
}

TEST(Process, ProgramIsLookedUpInTheGivenPath) {
    auto child = spawn({.program = "sh", .args = {"-c", "exit 3"}, .env = Environment{{"PATH", "/usr/bin:/bin"}}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait()->code, 3);
}

// Run only as the middle process of ChildDiesWithItsParent: starts a
// grandchild that asks for SIGKILL when its parent dies, prints its pid, and
// exits at once.
TEST(Process, DISABLED_ParentDeathHelper) {
    auto child = spawn({.program = "/bin/sleep", .args = {"30"}, .parent_death_signal = SIGKILL});
    ASSERT_TRUE(child) << child.error();
    std::printf("grandchild=%d\n", child->pid());
    std::fflush(stdout);
    ::_exit(0);
}

bool gone_or_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.empty()) return true;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(Process, ChildDiesWithItsParent) {
    auto middle = spawn({.program = "/proc/self/exe",
                         .args = {"--gtest_also_run_disabled_tests", "--gtest_filter=Process.DISABLED_ParentDeathHelper"},
                         .stdout_mode = Stdio::pipe});
    ASSERT_TRUE(middle) << middle.error();
    const std::string out = read_all(middle->stdout_pipe);
    ASSERT_TRUE(middle->wait()->success());
    const auto at = out.find("grandchild=");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t grandchild = std::stoi(out.substr(at + 11));
    bool died = false;
    for (int i = 0; i < 1000 && !(died = gone_or_zombie(grandchild)); ++i) std::this_thread::sleep_for(10ms);
    if (!died) ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(died);
}

TEST(Process, ChildOutlivesTheThreadThatStartedIt) {
    // The parent-death signal follows the thread that forked; a pool thread
    // that ends must not take the child with it.
    Child child;
    std::thread([&] {
        auto started = spawn({.program = "/bin/sleep", .args = {"30"}, .parent_death_signal = SIGKILL});
        ASSERT_TRUE(started) << started.error();
        child = std::move(*started);
    }).join();
    std::this_thread::sleep_for(100ms);
    auto status = child.try_wait();
    ASSERT_TRUE(status);
    EXPECT_FALSE(*status) << "the child died with the thread that started it";
    ASSERT_TRUE(child.kill());
    EXPECT_EQ(child.wait()->signal, SIGKILL);
}

}  // namespace
}  // namespace wynd::base
