// The GTK desktop's facilities as modules reach them, through the
// application handle: the workspace starts the default handler the desktop
// has for an address (here a handler the test registers for its own scheme
// in its own XDG folders), an outside application's link goes to the
// handler of its Linux address's scheme, and the OS-version facts let the
// version gate through.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/macos_support/macos_support.hpp"
#include "app/opener/opener.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/skin/own_page.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GtkWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        dir_.emplace("wynd-workspace");
        // The handler of "wynd-probe:" addresses: a script that appends the
        // address it was given to a file.
        const fs::path script = dir_->path() / "record";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_->path() / "opened").string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(dir_->path() / "data/applications");
        std::ofstream(dir_->path() / "data/applications/wynd-probe.desktop")
            << "[Desktop Entry]\nType=Application\nName=Wynd probe\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/wynd-probe;\nNoDisplay=true\n";
        fs::create_directories(dir_->path() / "config");
        std::ofstream(dir_->path() / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/wynd-probe=wynd-probe.desktop\n";
        // Read by GIO when it first looks for a handler, after this.
        ::setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_->path() / "config").c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

    // Waits until the handler recorded `lines` (it runs as its own process).
    std::string opened(const std::string& lines, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string text;
        while ((text = read_text(dir_->path() / "opened")) != lines && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return text;
    }

    std::optional<TempDir> dir_;
};

TEST_F(GtkWorkspace, OpensOutsideWithTheDesktopsDefaultHandler) {
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        // A worker thread, as the modules open addresses.
        const shell::AppHandle handle = running.handle();
        EXPECT_EQ(opener::open_url(handle, "wynd-probe://open/first?x=1"), true);
        EXPECT_EQ(opened("wynd-probe://open/first?x=1\n"), "wynd-probe://open/first?x=1\n");
        EXPECT_EQ(opener::open_url(handle, "wynd-probe:second"), true);
        EXPECT_EQ(opened("wynd-probe://open/first?x=1\nwynd-probe:second\n"),
                  "wynd-probe://open/first?x=1\nwynd-probe:second\n");

        // No handler for the scheme: the tool fails.
        EXPECT_EQ(opener::open_url(handle, "wynd-nohandler://x"), false);
    });
}

// Which tool runs with which arguments, seen through the recording tool in
// place of the desktop's own: operands always after "--" where the tool
// reads options, a URL as the URL reader writes it back.
TEST_F(GtkWorkspace, RunsTheDesktopsToolsWithOneArgumentPerOperand) {
    const fs::path log = dir_->path() / "tool.log";
    ::setenv("WYND_OPENER_TOOL", WYND_RECORD_TOOL, 1);
    ::setenv("WYND_RECORD_TOOL_LOG", log.c_str(), 1);
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        const shell::AppHandle handle = running.handle();
        EXPECT_EQ(opener::open_url(handle, "HTTPS://Example.COM/a b?q=1"), true);
        EXPECT_EQ(opener::open(handle, "/tmp/-rf file"), true);
        EXPECT_EQ(opener::open_url_with(handle, "org.example.Mail", "mailto:a@b.c"), true);
        EXPECT_EQ(opener::open_with(handle, "org.gnome.eog", "/tmp/p.png"), true);
        // A relative path is never handed to a tool.
        EXPECT_FALSE(opener::open(handle, "-rf"));
    });
    ::unsetenv("WYND_OPENER_TOOL");
    ::unsetenv("WYND_RECORD_TOOL_LOG");
    EXPECT_EQ(read_text(log),
              R"(["gio","open","--","https://example.com/a%20b?q=1"])" "\n"
              R"(["gio","open","--","/tmp/-rf file"])" "\n"
              R"(["gtk-launch","--","org.example.Mail","mailto:a@b.c"])" "\n"
              R"(["gtk-launch","--","org.gnome.eog","/tmp/p.png"])" "\n");
}

// A link of a catalogue application with a Linux address (Paper's file
// links) opens that address with the handler the desktop has for its
// scheme; without one, the web address goes to the browser. Both are
// stand-ins registered in the test's own XDG folders, which GLib reads once
// per process: one process per case.
class GtkAppLinks : public GtkWorkspace, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        GtkWorkspace::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string defaults = "[Default Applications]\nx-scheme-handler/https=wynd-browser.desktop\n";
        entry("wynd-browser", "browser", "x-scheme-handler/https");
        if (GetParam()) {
            entry("wynd-paper", "paper", "x-scheme-handler/paper");
            defaults += "x-scheme-handler/paper=wynd-paper.desktop\n";
        }
        std::ofstream(dir_->path() / "config/mimeapps.list") << defaults;
    }
    // A desktop entry for `mime` whose program appends its tag and the
    // address it was given to the file "opened".
    void entry(const std::string& id, const std::string& tag, const std::string& mime) {
        const fs::path script = dir_->path() / id;
        std::ofstream(script) << "#!/bin/sh\nprintf '" << tag << " %s\\n' \"$1\" >> '" << (dir_->path() / "opened").string()
                              << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(dir_->path() / "data/applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << script.string() << " %u\nMimeType="
            << mime << ";\nNoDisplay=true\n";
    }
};

TEST_P(GtkAppLinks, ALinuxAddressGoesToItsSchemesHandlerElseTheWebAddressToTheBrowser) {
    const std::string web = "https://app.paper.design/file/123?page=2#top";
    const std::string expected = GetParam() ? "paper paper://file/123?page=2#top\n" : "browser " + web + "\n";
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        skin::open_outside(running.handle(), web);
        EXPECT_EQ(opened(expected), expected);
    });
}

INSTANTIATE_TEST_SUITE_P(Handlers, GtkAppLinks, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithPaperHandler") : std::string("WithoutPaperHandler");
                         });

TEST_F(GtkWorkspace, TheVersionGateAdmitsTheDesktop) {
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        EXPECT_EQ(running.handle().facilities().os_version.current(), (platform::OsVersion{15, 0, 0}));
    });
    EXPECT_TRUE(macos_support::admit(app.handle()));
}

}  // namespace
}  // namespace wynd::testing
