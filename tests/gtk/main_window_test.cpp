// The main window with the real engine under Xvfb: the responsiveness
// monitor (on a clock of our own) against a page stuck in a loop and a web
// process killed by its pid, and the appearance reaching the page.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "base/clock.hpp"
#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "exchange/capture/capture.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/appearance/appearance.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "interface/wynd_window/presence.hpp"
#include "observation/screencapture/capture.hpp"
#include "overlay/displays/displays.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.__appearance = [];
window.addEventListener('wynd:appearance', function (e) { window.__appearance.push(e.detail); });
</script></head><body>main window</body></html>)";

// The web processes among this process's children.
std::vector<pid_t> web_processes() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (!(stat >> pid >> comm >> state >> parent)) continue;
        if (parent == ::getpid() && comm.find("WebKitWebProces") != std::string::npos) found.push_back(std::stoi(pid));
    }
    return found;
}

class GtkMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        base::set_default_clock(&clock);
        wynd_window::health::STARTED.store(true);  // the test runs the passes
        wynd_window::health::STOPPED.store(false);
        wynd_window::FIRST_SHOWN.store(false);
        quiet.emplace();
    }
    void TearDown() override {
        quiet.reset();
        base::set_default_clock(nullptr);
    }

    // Shows `window` on its page and waits until the page is there.
    void show(GtkApp& running) {
        auto shown = running.on_main([&] {
            running.handle().manage<displays::Displays>();
            return wynd_window::show(running.handle(), false);
        });
        ASSERT_TRUE(shown) << shown.error();
        ASSERT_TRUE(running.wait_loaded("window", running.page_url("/window.html")));
    }
    // One monitor pass `wait` after the last, then a short turn of the loop.
    void pass(GtkApp& running, std::chrono::seconds wait = std::chrono::seconds(5)) {
        clock.advance(wait);
        running.on_main([&] {
            wynd_window::health::run_tick(running.handle());
            running.handle().turn_loop_for(std::chrono::milliseconds(200));
        });
    }
    bool sheet_shown(GtkApp& running) {
        for (int i = 0; i < 100; ++i) {
            if (running.on_main([&] { return running.desktop().has_sheet("window"); })) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    base::ManualClock clock;
    std::optional<StderrCapture> quiet;  // what the tests print is not read
};

TEST_F(GtkMainWindow, APageStuckInALoopBringsTheSheetAndEscapeWaits) {
    GtkApp app({.pages = {{"/window.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        show(running);
        pass(running, std::chrono::seconds(10));  // answered at once
        running.on_main([&] {
            (void)running.handle().get_webview_window("window")->eval("setTimeout(function(){for(;;){}},0);");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < 3; ++i) pass(running);
        EXPECT_FALSE(running.on_main([&] { return running.desktop().has_sheet("window"); }));
        pass(running);
        ASSERT_TRUE(sheet_shown(running)) << "the probe is overdue 15 s after it was sent";
        ASSERT_TRUE(running.on_main([&] { return running.desktop().escape_sheet("window"); }));
        EXPECT_FALSE(running.on_main([&] { return running.desktop().has_sheet("window"); }));
        pass(running);
        EXPECT_FALSE(running.on_main([&] { return running.desktop().has_sheet("window"); })) << "Keep waiting holds it";
        for (pid_t pid : web_processes()) ::kill(pid, SIGKILL);
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
}

TEST_F(GtkMainWindow, ReloadWindowOnTheSheetOfAHungPageBringsThePageBack) {
    GtkApp app({.pages = {{"/window.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        show(running);
        ASSERT_TRUE(running.eval("window", "window.__marker = 1; return true;"));
        pass(running, std::chrono::seconds(10));  // answered at once
        running.on_main([&] {
            (void)running.handle().get_webview_window("window")->eval("setTimeout(function(){for(;;){}},0);");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < 4; ++i) pass(running);
        ASSERT_TRUE(sheet_shown(running)) << "the probe is overdue 15 s after it was sent";

        // "Reload window": the page is loaded anew and answers again.
        ASSERT_TRUE(running.on_main([&] { return running.desktop().answer_sheet("window", 0); }));
        const bool reloaded = running.wait_script(
            "window", "return window.__marker === undefined && document.body !== null;", std::chrono::seconds(20));
        EXPECT_TRUE(reloaded) << "the hung page was loaded again";
        if (!reloaded) {
            // The desktop could not end with a page still spinning.
            for (pid_t pid : web_processes()) ::kill(pid, SIGKILL);
            running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
            return;
        }
        EXPECT_FALSE(running.on_main([&] { return running.desktop().has_sheet("window"); }));
        // Probes wait 10 s after the reload; the new page answers them and no
        // sheet comes back.
        for (int i = 0; i < 5; ++i) pass(running);
        EXPECT_FALSE(running.on_main([&] { return running.desktop().has_sheet("window"); }));
        EXPECT_TRUE(running.eval("window", "return 1 + 1;"));
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
}

TEST_F(GtkMainWindow, AKilledWebProcessReloadsThePageAndASecondDeathBringsTheSheet) {
    GtkApp app({.pages = {{"/window.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        show(running);
        ASSERT_TRUE(running.eval("window", "window.__marker = 1; return true;"));
        auto processes = web_processes();
        ASSERT_EQ(processes.size(), 1u);
        ::kill(processes[0], SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pass(running, std::chrono::seconds(10));
        EXPECT_TRUE(running.wait_script("window", "return window.__marker === undefined && document.body !== null;"))
            << "the page was loaded again";
        EXPECT_FALSE(running.on_main([&] { return running.desktop().has_sheet("window"); }));

        processes = web_processes();
        ASSERT_EQ(processes.size(), 1u);
        ::kill(processes[0], SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pass(running, std::chrono::seconds(10));
        ASSERT_TRUE(sheet_shown(running)) << "a second death within 30 s";
        ASSERT_TRUE(running.on_main([&] { return running.desktop().answer_sheet("window", 0); }));
        EXPECT_TRUE(running.wait_script("window", "return document.body !== null;")) << "Reload window";
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
}

TEST_F(GtkMainWindow, DarkAppearanceReachesThePageOnce) {
    GtkApp app({.pages = {{"/window.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        show(running);
        auto installed = running.on_main([&] {
            running.handle().manage<appearance::Resolved>();
            return appearance::macos::install(running.handle());
        });
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_TRUE(running.wait_script("window", "return window.__appearance.join() === 'light';"));
        EXPECT_EQ(running.eval("window", "return matchMedia('(prefers-color-scheme: dark)').matches;").value(), false);
        ASSERT_TRUE(running.on_main([&] { return appearance::appearance_set(running.handle(), "dark"); }));
        EXPECT_TRUE(running.wait_script("window",
                                        "return matchMedia('(prefers-color-scheme: dark)').matches && "
                                        "window.__appearance.join() === 'light,dark';"));
        ASSERT_TRUE(running.on_main([&] { return appearance::appearance_set(running.handle(), "light"); }));
        EXPECT_TRUE(running.wait_script("window", "return window.__appearance.join() === 'light,dark,light';"));
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
}

TEST_F(GtkMainWindow, AnotherClientsWindowOverItMakesItCovered) {
    GtkApp app({.pages = {{"/window.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        show(running);
        auto presence_becomes = [&](const char* wanted) {
            std::string seen;
            for (int i = 0; i < 250; ++i) {
                auto presence = wynd_window::window_presence(running.handle());
                seen = presence ? std::string(wynd_window::to_string(*presence)) : presence.error();
                if (seen == wanted) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return seen;
        };
        EXPECT_EQ(presence_becomes("showing"), "showing");

        // Another client's window over the whole of it, from a process of its
        // own: the window list names a window's process as the X server knows it.
        const unsigned long xid = running.on_main([&] { return running.desktop().x11_window("window"); });
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ::Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth));
        ASSERT_TRUE(XTranslateCoordinates(display, xid, root, 0, 0, &x, &y, &child));
        XCloseDisplay(display);
        ChildProcess other(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}});
        ASSERT_TRUE(other.write("new cover " + std::to_string(x - 10) + " " + std::to_string(y - 10) + " " +
                                std::to_string(width + 20) + " " + std::to_string(height + 20) + "\n"));
        ASSERT_TRUE(other.read_line().value_or("").starts_with("ok "));
        EXPECT_EQ(presence_becomes("covered"), "covered");

        ASSERT_TRUE(other.write("close cover\n"));
        ASSERT_TRUE(other.read_line().value_or("").starts_with("ok "));
        EXPECT_EQ(presence_becomes("showing"), "showing");
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
}

TEST_F(GtkMainWindow, ItsPictureShowsThePage) {
    const char* coloured = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#12a4c8"></body></html>)";
    GtkApp app({.pages = {{"/window.html", {.body = coloured}}}});
    ASSERT_TRUE(app.started()) << app.error();
    screencapture::set_tool(std::string(WYND_BUNDLE_DIR) + "/Contents/MacOS/wynd-screencapture");
    app.run([&](GtkApp& running) {
        show(running);
        // Two animation frames: the page has been drawn in the web process.
        auto drawn = running.eval(
            "window", "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;",
            std::chrono::seconds(30));
        ASSERT_TRUE(drawn) << drawn.error();
        // The window shows that frame only once the toolkit has painted it,
        // later on a loaded machine: until then its picture is rightly the
        // window's black. So pictures are taken until one shows the page.
        std::vector<int> seen;
        std::string size;
        for (const auto deadline = std::chrono::steady_clock::now() + patience;
             seen != std::vector<int>{0x12, 0xa4, 0xc8} && std::chrono::steady_clock::now() < deadline;) {
            auto picture = capture::wynd_picture(running.handle());
            ASSERT_TRUE(picture) << picture.error().to_json().dump();
            if (const char* keep = std::getenv("WYND_KEEP_PICTURE")) std::ofstream(keep, std::ios::binary) << *picture;
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_memory(&image, picture->data(), picture->size()));
            image.format = PNG_FORMAT_RGBA;
            std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
            const std::size_t centre = (std::size_t(image.height / 2) * image.width + image.width / 2) * 4;
            seen = {rgba[centre], rgba[centre + 1], rgba[centre + 2]};
            size = std::to_string(image.width) + "x" + std::to_string(image.height);
        }
        EXPECT_EQ(seen, (std::vector<int>{0x12, 0xa4, 0xc8})) << size;
        running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
    });
    screencapture::set_tool({});
}

TEST_F(GtkMainWindow, ItsLocalStorageOutlivesARestart) {
    TempDir home("wynd-main-window");
    const char* old_data = std::getenv("XDG_DATA_HOME");
    const std::string previous = old_data ? old_data : "";
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
        GtkApp app({.pages = {{"/window.html", {.body = PAGE}}}});
        ASSERT_TRUE(app.started()) << app.error();
        app.run([&](GtkApp& running) {
            show(running);
            if (run == 0) {
                ASSERT_TRUE(running.eval("window", "localStorage.setItem('kept', 'yes'); return true;"));
            } else {
                auto kept = running.eval("window", "return localStorage.getItem('kept');");
                ASSERT_TRUE(kept) << kept.error();
                EXPECT_EQ(*kept, "yes");
            }
            // Another web view keeps nothing of it.
            running.open("other", running.page_url("/window.html"));
            ASSERT_TRUE(running.wait_loaded("other", running.page_url("/window.html")));
            EXPECT_EQ(running.eval("other", "return localStorage.getItem('kept');").value(), nullptr);
            running.on_main([&] { wynd_window::health::prepare_shutdown(running.handle()); });
        });
    }
    if (old_data) ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace wynd::testing
