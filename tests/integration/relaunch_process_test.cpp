// A restart of the whole process from its bundle: the runtime confirms the
// restart, the desktop ends, and the relaunch helper opens the bundle again
// through the bundle's opener once the old process has gone.

#include <csignal>

#include <gtest/gtest.h>

#include "common/line_socket.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/startup_desktop.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string cmdline_of(pid_t pid) {
    auto text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Whether `pid` has gone (a zombie counts: it has ended).
bool pid_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// What the relaunch helper logged, wherever the configuration folder is.
std::string helper_log(const std::filesystem::path& root) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "config", error))
        if (entry.path().filename() == "update-diagnostics.log") text += read_file(entry.path());
    return text;
}

TEST(RelaunchProcess, ARestartOpensTheBundleAgainOnceTheOldProcessHasEnded) {
    TempDir dir("wynd-relaunch");
    const auto bundle = make_entry_bundle(dir.path());
    std::filesystem::create_symlink(bundle_dir() / "Contents/MacOS/wynd-open", bundle / "Contents/MacOS/wynd-open");
    StartupDesktop old(dir.path(), bundle, "desktop");
    ASSERT_TRUE(old.connect()) << old.log();
    ASSERT_TRUE(old.log_has("[wynd:boot] sidecar_ready")) << old.log();
    const pid_t old_pid = old.process().pid();

    // The stand-in is always idle: it confirms the restart at once.
    EXPECT_EQ(old.invoke("overlay", "app_restart"), json({{"ok", {{"scheduled", true}}}}));
    const auto status = old.process().wait(patience);
    ASSERT_TRUE(status) << old.log();
    EXPECT_TRUE(status->exited_with(0)) << *status << old.log();

    // The new copy serves the same control socket (its environment is the
    // old one's); it is not this test's child, so it is ended by its pid.
    LineSocket control;
    ASSERT_TRUE(control.connect(old.socket_path(), patience))
        << old.log() << helper_log(dir.path());
    const pid_t new_pid = control.peer_pid();
    struct Ender {
        pid_t pid;
        ~Ender() {
            if (pid > 0 && !pid_gone(pid)) ::kill(pid, SIGKILL);
        }
    } ender{new_pid};
    ASSERT_GT(new_pid, 0);
    EXPECT_NE(new_pid, old_pid);
    EXPECT_EQ(cmdline_of(new_pid), (bundle / "Contents/MacOS/wynd-desktop").string() + " --relaunch-activate ");
    // It runs the application: it boots to its main window.
    std::string windows;
    const auto booted = std::chrono::steady_clock::now() + patience;
    while (windows.find(R"("label":"window")") == std::string::npos && std::chrono::steady_clock::now() < booted) {
        windows = control.exchange(R"({"op":"windows"})", patience).value_or("");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(windows.find(R"("label":"window")"), std::string::npos) << windows;
    EXPECT_EQ(old.log().find("relaunch helper"), std::string::npos) << old.log();
    EXPECT_EQ(old.log().find("ended unexpectedly"), std::string::npos) << "the restart stopped the runtime";
    EXPECT_EQ(helper_log(dir.path()).find("relaunch:"), std::string::npos) << helper_log(dir.path());

    const auto quit = control.exchange(R"({"op":"quit"})", patience);
    ASSERT_TRUE(quit);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!pid_gone(new_pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(pid_gone(new_pid)) << "the new copy did not quit";
}

}  // namespace
}  // namespace wynd::testing
