// A window's page on screen, read from the X server: whether the window is
// shown with the web view (visible at creation), shown while its page is
// still starting, or shown long after its page loaded hidden, the window ends
// up showing the page itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/display.hpp"
#include "common/patience.hpp"
#include "gtk/support/gtk_app.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace wynd::testing {
namespace {

constexpr unsigned long PAGE_COLOUR = 0x2050a0;

const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #2050a0; }</style></head><body></body></html>)";

// The pixel at the middle of the X window `xid`, or nothing while it is not
// viewable.
std::optional<unsigned long> centre_pixel(Display* display, unsigned long xid) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xid, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(display, xid, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

class GtkWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
    }
};

TEST_F(GtkWindows, EveryWayOfShowingAWindowEndsWithItsPageOnScreen) {
    GtkApp app({.pages = {{"/page.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetErrorHandler(ignore_x_errors);
        auto shows_page = [&](const std::string& label) {
            const unsigned long xid = app.on_main([&] { return app.desktop().x11_window(label); });
            std::optional<unsigned long> last;
            for (auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
                last = centre_pixel(display, xid);
                if (last == PAGE_COLOUR) return true;
                std::this_thread::sleep_for(20ms);
            }
            char shown[16] = "nothing";
            if (last) std::snprintf(shown, sizeof shown, "#%06lx", *last);
            ADD_FAILURE() << label << " shows " << shown << " at its middle, not the page";
            return false;
        };
        const std::string url = app.page_url("/page.html");

        // Visible from the start.
        app.open("shown", url);
        EXPECT_TRUE(shows_page("shown"));

        // Hidden, then shown in the same turn of the loop, before its web
        // process could start the page.
        app.on_main([&] {
            shell::WindowConfig config;
            config.label = "early";
            config.url = url;
            config.visible = false;
            config.frame = {0, 0, 640, 480};
            ASSERT_TRUE(app.handle().create_window(std::move(config)));
            ASSERT_TRUE(app.desktop().show_window("early"));
        });
        EXPECT_TRUE(app.on_main([&] { return app.desktop().window_visible("early").value_or(false); }));
        EXPECT_TRUE(shows_page("early"));

        // Hidden until long after its page loaded.
        app.open("late", url, false);
        ASSERT_TRUE(app.wait_loaded("late", url));
        ASSERT_TRUE(app.on_main([&] { return bool(app.desktop().show_window("late")); }));
        EXPECT_TRUE(shows_page("late"));

        XCloseDisplay(display);
    });
}

// The workspace check reads the window's _NET_WM_DESKTOP against the root's
// _NET_CURRENT_DESKTOP; a window that names none, a sticky one, or a
// desktop without a current workspace counts as on the active one.
TEST_F(GtkWindows, AWindowIsOnTheActiveWorkspaceUnlessItNamesAnother) {
    GtkApp app({.pages = {{"/page.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        app.open("window", app.page_url("/page.html"));
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("window"); });
        const ::Window root = DefaultRootWindow(display);
        const Atom own = XInternAtom(display, "_NET_WM_DESKTOP", False);
        const Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
        auto put = [&](::Window window, Atom property, std::optional<long> value) {
            if (value) {
                XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&*value), 1);
            } else {
                XDeleteProperty(display, window, property);
            }
            XSync(display, False);
        };
        struct Case {
            std::optional<long> window, root;
            bool active;
        };
        const Case cases[] = {
            {std::nullopt, std::nullopt, true}, {std::nullopt, 2, true}, {1, std::nullopt, true},
            {2, 2, true},                       {1, 2, false},           {1, 1, true},
            {0xFFFFFFFFl, 2, true},
        };
        // The desktop learns of a change from the server's report, so each
        // case is awaited. Only what differs from the case before is set:
        // a change of the root's workspace alone must be seen too.
        std::optional<long> window_was, root_was;
        bool first = true;
        for (const auto& c : cases) {
            if (first || c.window != window_was) put(xid, own, c.window);
            if (first || c.root != root_was) put(root, current, c.root);
            first = false;
            window_was = c.window;
            root_was = c.root;
            bool active = !c.active;
            for (int i = 0; i < 400 && active != c.active; ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                auto placed = app.on_main([&] { return app.handle().facilities().native_windows.placement("window"); });
                ASSERT_TRUE(placed) << placed.error();
                active = placed->on_active_space;
            }
            EXPECT_EQ(active, c.active) << "window " << c.window.value_or(-1) << ", root " << c.root.value_or(-1);
        }
        put(root, current, std::nullopt);
        XCloseDisplay(display);
    });
}

}  // namespace
}  // namespace wynd::testing
