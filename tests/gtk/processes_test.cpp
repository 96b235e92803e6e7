// Running applications on Linux, read from /proc: a process whose executable
// lies in an application bundle belongs to that bundle, and carries its
// identifier only when it runs the bundle's own executable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "backends/gtk/impl.hpp"
#include "common/child_process.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// When /proc says `pid` started, in milliseconds since 1970.
double proc_start_ms(pid_t pid) {
    std::ifstream stat_file("/proc/stat");
    double boot = 0;
    for (std::string line; std::getline(stat_file, line);)
        if (line.rfind("btime ", 0) == 0) boot = std::stod(line.substr(6));
    std::ifstream own("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start in clock ticks
    return boot * 1000.0 + std::stod(field) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

TEST(ProcProcesses, ABundledProcessIsListedWithItsBundleUntilItEnds) {
    TempDir dir{"wynd-bundle"};
    const fs::path bundle = dir.path() / "Figma.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>CFBundleIdentifier</key><string>com.figma.Desktop</string>)"
           R"(<key>CFBundleExecutable</key><string>Figma</string></dict></plist>)";
    const fs::path main_exe = bundle / "Contents" / "MacOS" / "Figma";
    const fs::path helper_exe = bundle / "Contents" / "MacOS" / "Helper";
    fs::copy_file("/bin/sleep", main_exe);
    fs::copy_file("/bin/sleep", helper_exe);
    fs::permissions(main_exe, fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(helper_exe, fs::perms::owner_exec, fs::perm_options::add);

    auto processes = gtk::make_processes(nullptr);
    std::optional<ChildProcess> main_run(ChildProcess::Options{.argv = {main_exe.string(), "30"}});
    ChildProcess helper_run(ChildProcess::Options{.argv = {helper_exe.string(), "30"}});
    const auto find = [&](const fs::path& exe) -> std::optional<platform::RunningApplication> {
        for (auto& app : processes->running_applications())
            if (app.executable == exe.string()) return app;
        return std::nullopt;
    };
    // A child shows its own executable only once it has run it.
    const auto await_listed = [&](const fs::path& exe) {
        std::optional<platform::RunningApplication> listed;
        for (auto deadline = std::chrono::steady_clock::now() + 2s; !listed && std::chrono::steady_clock::now() < deadline;)
            if (!(listed = find(exe))) std::this_thread::sleep_for(20ms);
        return listed;
    };
    const auto listed = await_listed(main_exe);
    ASSERT_TRUE(listed) << "listed within 2 s";
    EXPECT_EQ(listed->bundle_identifier, "com.figma.Desktop");
    EXPECT_EQ(listed->bundle_path, bundle.string());
    EXPECT_EQ(listed->bundle_executable, main_exe.string());
    EXPECT_EQ(listed->launched_at_ms, proc_start_ms(main_run->pid()));
    EXPECT_FALSE(listed->terminated);
    EXPECT_EQ(processes->bundle_identifier(std::uint32_t(main_run->pid())), "com.figma.Desktop");

    const auto helper = await_listed(helper_exe);
    ASSERT_TRUE(helper) << "listed within 2 s";
    EXPECT_NE(helper->executable, helper->bundle_executable) << "another executable of the bundle";
    EXPECT_EQ(processes->bundle_identifier(std::uint32_t(helper_run.pid())), std::nullopt);

    const auto start = processes->start_time(std::uint32_t(main_run->pid()));
    ASSERT_TRUE(start);
    EXPECT_EQ(double(start->seconds) * 1000.0 + double(start->microseconds) / 1000.0, *listed->launched_at_ms);

    main_run.reset();  // ends it
    bool gone = false;
    for (auto deadline = std::chrono::steady_clock::now() + 2s; !gone && std::chrono::steady_clock::now() < deadline;)
        if (!(gone = !find(main_exe))) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone);
}

// Launches and quits of bundled processes are heard on the main thread;
// also a process that runs its bundle's executable only a moment after it
// started, as a launcher that sets things up and then execs does.
TEST(ProcProcesses, LaunchesAndQuitsAreHeard) {
    TempDir dir{"wynd-bundle"};
    const fs::path bundle = dir.path() / "Tool.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>CFBundleIdentifier</key><string>com.example.Tool</string>)"
           R"(<key>CFBundleExecutable</key><string>Tool</string></dict></plist>)";
    const fs::path exe = bundle / "Contents" / "MacOS" / "Tool";
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_exec, fs::perm_options::add);

    auto queue = std::make_shared<gtk::PostQueue>();
    auto processes = gtk::make_processes(queue);
    int heard = 0;
    processes->observe_launches([&] { ++heard; });
    // Turns the main loop until `heard` passes `count`, for at most 5 s.
    const auto await_heard = [&](int count) {
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             heard <= count && std::chrono::steady_clock::now() < deadline;)
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
        return heard > count;
    };
    std::this_thread::sleep_for(1500ms);  // the watcher has looked at least once
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const int before = heard;

    std::optional<ChildProcess> direct(ChildProcess::Options{.argv = {exe.string(), "30"}});
    EXPECT_TRUE(await_heard(before)) << "a launch";
    direct.reset();
    EXPECT_TRUE(await_heard(before + 1)) << "a quit";

    // Once the watcher runs, the running applications are those of its
    // latest look.
    const auto listed = [&] {
        for (const auto& running : processes->running_applications())
            if (running.executable == exe.string()) return true;
        return false;
    };
    EXPECT_FALSE(listed());
    ChildProcess later(ChildProcess::Options{.argv = {"/bin/sh", "-c", "sleep 0.3; exec \"$0\" 30", exe.string()}});
    bool found = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s; !found && std::chrono::steady_clock::now() < deadline;)
        if (!(found = listed())) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(found) << "a launch by exec";
    EXPECT_EQ(processes->bundle_identifier(std::uint32_t(later.pid())), "com.example.Tool");
}

}  // namespace
}  // namespace wynd::testing
