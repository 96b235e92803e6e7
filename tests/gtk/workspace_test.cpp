// The GTK desktop's facilities as modules reach them, through the
// application handle: the workspace starts the default handler the desktop
// has for an address (here a handler the test registers for its own scheme
// in its own XDG folders), and the OS-version facts let the version gate
// through.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "gtk/support/gtk_app.hpp"
#include "macos_support/macos_support.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GtkWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
        char pattern[] = "/tmp/wynd-workspace-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The handler of "wynd-probe:" addresses: a script that appends the
        // address it was given to a file.
        const fs::path script = dir_ / "record";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "opened").string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(dir_ / "data/applications");
        std::ofstream(dir_ / "data/applications/wynd-probe.desktop")
            << "[Desktop Entry]\nType=Application\nName=Wynd probe\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/wynd-probe;\nNoDisplay=true\n";
        fs::create_directories(dir_ / "config");
        std::ofstream(dir_ / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/wynd-probe=wynd-probe.desktop\n";
        // Read by GIO when it first looks for a handler, after this.
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // Waits until the handler recorded `lines` (it runs as its own process).
    std::string opened(const std::string& lines, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string text;
        while ((text = slurp(dir_ / "opened")) != lines && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return text;
    }

    fs::path dir_;
};

TEST_F(GtkWorkspace, OpensOutsideWithTheDesktopsDefaultHandler) {
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        // A worker thread, as the modules open addresses.
        const shell::AppHandle handle = running.handle();
        EXPECT_EQ(handle.workspace().open_outside("wynd-probe://open/first?x=1"), true);
        EXPECT_EQ(opened("wynd-probe://open/first?x=1\n"), "wynd-probe://open/first?x=1\n");
        EXPECT_EQ(handle.workspace().open_outside("wynd-probe:second"), true);
        EXPECT_EQ(opened("wynd-probe://open/first?x=1\nwynd-probe:second\n"),
                  "wynd-probe://open/first?x=1\nwynd-probe:second\n");

        // No handler for the scheme: the desktop's error, naming the address.
        auto refused = handle.workspace().open_outside("wynd-nohandler://x");
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("The desktop could not open wynd-nohandler://x: ")) << refused.error();
    });
}

TEST_F(GtkWorkspace, TheVersionGateAdmitsTheDesktop) {
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        EXPECT_EQ(running.handle().os_version().current(), (platform::OsVersion{15, 0, 0}));
    });
    EXPECT_TRUE(macos_support::admit(app.handle()));
}

}  // namespace
}  // namespace wynd::testing
