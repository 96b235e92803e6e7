// The whole desktop on a display, its update policy served on loopback over
// HTTPS and signed at test time: the check thread's first pass finds the
// running version blocked, one toplevel is left mapped, "Update Wynd", and
// its page's Quit button ends the process through the recovery bridge.
//
// This test program is the desktop here: it is hard-linked into a bundle and
// started with WYND_STARTUP_ENTRY=1 (tests/integration/support/startup_entry.cpp).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/startup_desktop.hpp"

// Last: Xlib's macros would clash with the names above.
#include "gtk/support/x_toplevels.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// It types into the focused window, so it runs alone (its name says Focus).
TEST(GtkPolicyBlockProcess, OneToplevelIsLeftAndItsFocusedPageQuits) {
    WYND_SKIP_WITHOUT_DISPLAY();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The pointer goes back where it was at the end (and the display closes).
    PointerKept pointer(display);

    HttpsFeed feed;
    MinisignPair keys;
    const std::string kPolicy = "/v1/stable/policy.json";
    feed.serve(kPolicy,
               keys.envelope(R"({"schemaVersion":1,"channel":"stable","revision":8,"minimumVersion":"999.0.0"})"));
    TempDir dir("wynd-gtk-block");
    const auto bundle = make_entry_bundle(dir.path());
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(dir.path() / sub);
    fs::permissions(dir.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    Environment env = Environment::current();
    env.set("WYND_STARTUP_ENTRY", "1")
        .set("WYND_PLATFORM", "gtk")
        .set("HOME", (dir.path() / "home").string())
        .set("XDG_CONFIG_HOME", (dir.path() / "config").string())
        .set("XDG_DATA_HOME", (dir.path() / "data").string())
        .set("XDG_CACHE_HOME", (dir.path() / "cache").string())
        .set("XDG_STATE_HOME", (dir.path() / "state").string())
        .set("XDG_RUNTIME_DIR", (dir.path() / "runtime").string())
        .set("WYND_STANDIN_RECORD", (dir.path() / "record").string())
        .set("WYND_TEST_VERIFICATION_KEY", keys.settings_key())
        .set("WYND_TEST_POLICY_BASE", "https://localhost:" + std::to_string(feed.port()))
        .set("WYND_TEST_CA_FILE", feed.ca_file().string())
        .unset("WYND_DATA_ROOT")
        .unset("WYND_STANDIN_SCENARIO")
        .unset("WAYLAND_DISPLAY");
    ChildProcess::Options options;
    options.argv = {(bundle / "Contents/MacOS/wynd-desktop").string()};
    options.env = std::move(env);
    options.cwd = dir.path() / "home";
    const fs::path log_path = dir.path() / "desktop.log";
    options.stderr_file = log_path;
    ChildProcess desktop(std::move(options));

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<std::pair<Window, std::string>> toplevels;
    while (std::chrono::steady_clock::now() < deadline) {
        toplevels = mapped_toplevels(display, desktop.pid());
        if (read_file(log_path).find("blocked=true") != std::string::npos && toplevels.size() == 1 &&
            toplevels[0].second == "Update Wynd")
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(toplevels.size(), 1u) << read_file(log_path);
    EXPECT_EQ(toplevels[0].second, "Update Wynd");

    // The keyboard reaches the page's buttons in order (Install is disabled
    // while nothing is offered): Check again, Download installer, Quit. A
    // click in the page's corner sets where Tab starts. The buttons answer
    // only once the page's script has run, so "Check again" is pressed until
    // its check reaches the server; then Quit.
    const std::string window = std::to_string(toplevels[0].first);
    const auto press = [&](const std::string& keys) {
        return std::system(("xdotool windowfocus --sync " + window + " mousemove --window " + window +
                            " 4 4 click 1 key " + keys)
                               .c_str());
    };
    const auto checks = feed.count(kPolicy);
    const auto ready_by = std::chrono::steady_clock::now() + 60s;
    while (feed.count(kPolicy) == checks && std::chrono::steady_clock::now() < ready_by) {
        ASSERT_EQ(press("Tab Return"), 0);
        const auto answered_by = std::chrono::steady_clock::now() + 1s;
        while (feed.count(kPolicy) == checks && std::chrono::steady_clock::now() < answered_by)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(feed.count(kPolicy), checks) << "the page never answered; log:\n" << read_file(log_path);
    ASSERT_EQ(press("Tab Tab Tab Return"), 0);
    auto ended = desktop.wait(30s);
    ASSERT_TRUE(ended) << "still running; log:\n" << read_file(log_path);
    EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << read_file(log_path);
}

}  // namespace
}  // namespace wynd::testing
