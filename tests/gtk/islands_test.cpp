// Islands on real X11 windows: the input shape a frame gets is read back
// from the server and survives hiding, showing and resizing; a click outside
// the islands reaches the window below, one inside reaches the frame; under
// openbox a floated frame is kept above on every desktop; under a nested
// server with two Xinerama heads both heads are listed, and the pointer is
// read with the left button held.

#include <gtest/gtest.h>

// The clicks and pointer moves come from XTest (libxtst-dev).
#ifdef WYND_HAVE_XTEST

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/display.hpp"
#include "common/patience.hpp"
#include "common/scoped_env.hpp"
#include "gtk/support/fresh_process.hpp"
#include "gtk/support/gtk_app.hpp"
#include "main/bootstrap/shared_bootstrap.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/islands/islands.hpp"
#include "overlay/islands/platform.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include "gtk/support/x_toplevels.hpp"

namespace wynd::testing {
namespace {

const char* CLEAR_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: transparent; }</style></head><body></body></html>)";

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::string rects_of(Display* display, unsigned long xid) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, xid, ShapeInput, &count, &ordering);
    std::string out;
    for (int i = 0; i < count; ++i) {
        char one[64];
        std::snprintf(one, sizeof one, "{%d,%d,%u,%u}", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        out += one;
    }
    if (rects) XFree(rects);
    return out;
}

// An X server of its own (Xvfb, or Xephyr nested in another), ended by pid.
class XServer {
public:
    XServer(std::vector<std::string> argv, const char* outer_display = nullptr) {
        int fds[2];
        if (pipe(fds) != 0) return;
        argv.push_back("-displayfd");
        argv.push_back(std::to_string(fds[1]));
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (outer_display) setenv("DISPLAY", outer_display, 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class Child {
public:
    Child(std::vector<std::string> argv, const std::string& display) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

bool have(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A plain X window of the test's own, on its own connection, below the
// frame, that reports the clicks it gets: unmanaged and lowered, or, with
// `managed`, a normal window the window manager manages, placed where it
// asks to be (under the overlay), not where the manager would place it.
struct WindowBelow {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    explicit WindowBelow(bool managed = false) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = !managed;
        attributes.event_mask = ButtonPressMask;
        attributes.background_pixel = 0x3366cc;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 600, 400, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
        if (managed) {
            XSizeHints hints{};
            hints.flags = USPosition | USSize;
            hints.width = 600;
            hints.height = 400;
            XSetWMNormalHints(display, window, &hints);
        }
        XMapWindow(display, window);
        if (!managed) XLowerWindow(display, window);
        XSync(display, False);
    }
    bool viewable() {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }
    ~WindowBelow() {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    // Whether a click arrived within `wait` (a short one where none should
    // come: by then the click went elsewhere).
    bool clicked(std::chrono::milliseconds wait = patience) {
        for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, window, ButtonPress, &event)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

std::atomic<int> frame_presses{0};
// GDK reads the pointer through XInput 2: a press comes as its generic event.
GdkFilterReturn count_presses(GdkXEvent* xevent, GdkEvent*, gpointer) {
    const auto* event = static_cast<XEvent*>(xevent);
    if (event->type == ButtonPress || (event->type == GenericEvent && event->xcookie.evtype == XI_ButtonPress))
        ++frame_presses;
    return GDK_FILTER_CONTINUE;
}

bool presses_reach_frame(int before, std::chrono::milliseconds wait = patience) {
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
        if (frame_presses.load() > before) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

template <class F>
bool eventually(F condition) {
    for (auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Applies the shapes, then waits until the server has handled them (the
// desktop only flushes): a click from another connection could overtake them.
Result<void> apply_and_sync(GtkApp& app, const islands::Host& host) {
    return app.on_main([&] {
        auto applied = islands::platform::apply(app.handle(), host);
        XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
        return applied;
    });
}

void open_frame(GtkApp& app, int width = 600, int height = 400) {
    app.on_main([&] {
        shell::WindowConfig config;
        config.label = "overlay";
        config.url = app.page_url("/clear.html");
        config.frame = {0, 0, double(width), double(height)};
        config.position_set = true;
        config.decorations = false;
        config.transparent = true;
        config.desktop_overlay = true;
        config.focused = false;
        ASSERT_TRUE(app.handle().create_window(config));
    });
    ASSERT_TRUE(app.wait_loaded("overlay", app.page_url("/clear.html")));
}

// One island on the frame `overlay`, on the first display.
islands::Host island_at(GtkApp& app, islands::Bounds bounds) {
    islands::Host host;
    host.displays = app.on_main([&] { return displays::macos::displays(app.handle()).value(); });
    host.frames = {{"overlay", host.displays.at(0).id}};
    host.hits["overlay"]["a"] = std::nullopt;
    host.placements["a"] = islands::Placement{"a", bounds, host.displays.at(0).id};
    return host;
}

class GtkIslands : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        islands::platform::forget_api();
    }
};

// Windows that other tests map on a shared display would take the clicks and
// race the shape reads; these tests have an X server of their own, which
// GTK opens only in a process where it has opened no other display.
#define OWN_X_SERVER()                                                                                 \
    RUN_IN_A_FRESH_PROCESS();                                                                          \
    XServer own_server({"Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});                  \
    ASSERT_FALSE(own_server.display().empty());                                                        \
    ScopedEnv on_own_server("DISPLAY", own_server.display())

TEST_F(GtkIslands, TheInputShapeIsSetAndSurvivesHideShowAndResize) {
    OWN_X_SERVER();
    GtkApp app({.pages = {{"/clear.html", {.body = CLEAR_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignore_x_errors);
        open_frame(app);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("overlay"); });
        islands::Host host = island_at(app, {50.2, 50, 100, 80.5});
        ASSERT_TRUE(apply_and_sync(app, host));
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{50,50,101,81}"; }))
            << rects_of(display, xid) << ": device pixels, floored left, ceiled right";

        app.on_main([&] { (void)app.handle().get_webview_window("overlay")->hide(); });
        app.on_main([&] { (void)app.handle().get_webview_window("overlay")->show(); });
        app.on_main([&] { (void)app.handle().get_webview_window("overlay")->set_frame({0, 0, 700, 500}); });
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(rects_of(display, xid), "{50,50,101,81}");

        host.hits["overlay"].clear();
        ASSERT_TRUE(apply_and_sync(app, host));
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid).empty(); }))
            << rects_of(display, xid) << ": an empty region while it ignores the mouse";
        XCloseDisplay(display);
    });
}

TEST_F(GtkIslands, ClicksOutsideTheIslandsPassThroughToTheWindowBelow) {
    OWN_X_SERVER();
    GtkApp app({.pages = {{"/clear.html", {.body = CLEAR_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        WindowBelow below;
        open_frame(app);
        app.on_main([] { gdk_window_add_filter(nullptr, count_presses, nullptr); });
        islands::Host host = island_at(app, {50, 50, 100, 80});
        ASSERT_TRUE(apply_and_sync(app, host));

        int before = frame_presses.load();
        below.click(300, 300);
        EXPECT_TRUE(below.clicked()) << "outside the island";
        EXPECT_FALSE(presses_reach_frame(before, 300ms));

        before = frame_presses.load();
        below.click(100, 90);
        EXPECT_TRUE(presses_reach_frame(before)) << "inside the island";
        EXPECT_FALSE(below.clicked(300ms));

        host.hits["overlay"].clear();
        ASSERT_TRUE(apply_and_sync(app, host));
        for (auto [x, y] : {std::pair{100, 90}, {10, 10}, {590, 390}}) {
            below.click(x, y);
            EXPECT_TRUE(below.clicked()) << "an empty region passes every click: " << x << "," << y;
        }
        app.on_main([] { gdk_window_remove_filter(nullptr, count_presses, nullptr); });
    });
}

// The child of the root holding `window` (its window manager frame, or
// itself).
Window top_level(Display* display, Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
}

// Whether `upper` is stacked above `lower` among the root's children.
bool stacked_above(Display* display, Window upper, Window lower) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    const Window top_upper = top_level(display, upper), top_lower = top_level(display, lower);
    int at_upper = -1, at_lower = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == top_upper) at_upper = int(i);
        if (children[i] == top_lower) at_lower = int(i);
    }
    if (children) XFree(children);
    return at_upper > at_lower && at_lower >= 0;
}

bool listed_by_window_manager(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool listed = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        auto* windows = reinterpret_cast<unsigned long*>(data);
        listed = std::find(windows, windows + count, window) != windows + count;
        XFree(data);
    }
    return listed;
}

void switch_workspace(Display* display, long number) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = DefaultRootWindow(display);
    event.xclient.message_type = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = number;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// Under a reparenting window manager the overlay has no frame of the
// manager's around it: clicks outside its islands reach the managed window
// below, it is kept above the windows the manager raises while it floats
// (and no more at the normal level), it shows on every workspace, is in no
// window list, and a click into an island gives it the keyboard.
TEST_F(GtkIslands, UnderOpenboxAnOverlayPassesClicksStaysAboveAndShowsOnEveryWorkspace) {
    if (!have("openbox")) GTEST_SKIP() << "openbox is not installed";
    RUN_IN_A_FRESH_PROCESS();
    XServer server({"Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_FALSE(server.display().empty());
    Child openbox({"openbox", "--sm-disable"}, server.display());
    ScopedEnv on_server("DISPLAY", server.display());
    {
        Display* probe = XOpenDisplay(nullptr);
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(eventually([&] {
            return XInternAtom(probe, "_NET_SUPPORTING_WM_CHECK", True) != 0 &&
                   XGetSelectionOwner(probe, XInternAtom(probe, "WM_S0", False)) != 0;
        })) << "openbox did not start";
        XCloseDisplay(probe);
    }
    GtkApp app({.pages = {{"/clear.html", {.body = CLEAR_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignore_x_errors);
        WindowBelow below(true);
        ASSERT_TRUE(eventually([&] { return below.viewable(); }));
        open_frame(app);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("overlay"); });
        EXPECT_EQ(app.on_main([&] { return displays::macos::set_floating(app.handle(), "overlay", true); }), true);
        islands::Host host = island_at(app, {50, 50, 100, 80});
        ASSERT_TRUE(apply_and_sync(app, host));
        EXPECT_EQ(top_level(display, xid), xid) << "no window manager frame around the overlay";
        EXPECT_FALSE(listed_by_window_manager(display, xid));

        below.clicked(0ms);
        XTestFakeMotionEvent(display, -1, 300, 300, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        EXPECT_TRUE(below.clicked()) << "a click outside the island reaches the managed window";

        // The manager raises the managed window (its client asks); the
        // floating overlay goes back on top.
        XRaiseWindow(below.display, below.window);
        XSync(below.display, False);
        XSync(display, False);
        EXPECT_TRUE(eventually([&] { return stacked_above(display, xid, below.window); }));

        XTestFakeMotionEvent(display, -1, 100, 90, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        EXPECT_TRUE(eventually([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            return focus == xid;
        })) << "a click into an island gives the overlay the keyboard";
        EXPECT_FALSE(below.clicked(300ms));

        switch_workspace(display, 1);
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(below.viewable()) << "the managed window stays on its workspace";
        XWindowAttributes attributes{};
        EXPECT_TRUE(XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable)
            << "the overlay shows on every workspace";
        switch_workspace(display, 0);
        ASSERT_TRUE(eventually([&] { return below.viewable(); }));

        // At the normal level the overlay is no longer put back on top.
        EXPECT_EQ(app.on_main([&] { return displays::macos::set_floating(app.handle(), "overlay", false); }), false);
        // Its coming to the front reaches the server before the test lowers it.
        app.on_main([] { XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False); });
        XLowerWindow(display, xid);
        XSync(display, False);
        XRaiseWindow(below.display, below.window);
        XSync(below.display, False);
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(stacked_above(display, xid, below.window));
        XCloseDisplay(display);
    });
}

TEST_F(GtkIslands, ANestedServerWithTwoXineramaHeadsListsBothAndThePointerFollows) {
    if (!have("Xephyr")) GTEST_SKIP() << "Xephyr is not installed";
    RUN_IN_A_FRESH_PROCESS();
    XServer outer({"Xvfb", "-screen", "0", "3400x1200x24", "-nolisten", "tcp"});
    ASSERT_FALSE(outer.display().empty());
    XServer nested({"Xephyr", "+xinerama", "-extension", "RANDR", "-screen", "1440x900+0+0", "-screen",
                    "1920x1080+1440+0", "-nolisten", "tcp"},
                   outer.display().c_str());
    ASSERT_FALSE(nested.display().empty());
    ScopedEnv on_nested("DISPLAY", nested.display());
    GtkApp app({.pages = {{"/clear.html", {.body = CLEAR_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        auto listed = app.on_main([&] { return displays::macos::displays(app.handle()); });
        ASSERT_TRUE(listed) << listed.error();
        Json json = *listed;
        EXPECT_EQ(json.dump(),
                  R"([{"id":"1","bounds":{"x":0.0,"y":0.0,"width":1440.0,"height":900.0},)"
                  R"("visibleBounds":{"x":0.0,"y":0.0,"width":1440.0,"height":900.0}},)"
                  R"({"id":"2","bounds":{"x":1440.0,"y":0.0,"width":1920.0,"height":1080.0},)"
                  R"("visibleBounds":{"x":1440.0,"y":0.0,"width":1920.0,"height":1080.0}}])");

        // The nested server keeps XTest's pointer on the head it is on (a
        // move to x = 1500 stops at 1439, measured), so the pointer moves
        // within the primary head.
        Display* display = XOpenDisplay(nullptr);
        XTestFakeMotionEvent(display, -1, 1000, 700, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XSync(display, False);
        auto held = app.on_main([&] { return islands::platform::cursor(app.handle()); });
        ASSERT_TRUE(held) << held.error();
        EXPECT_EQ(held->first, (islands::Cursor{1000, 700, 1}));
        EXPECT_EQ(held->second, (islands::Sample{1000, 200, 1}));
        XTestFakeMotionEvent(display, -1, 30, 20, 0);
        XSync(display, False);
        auto moved = app.on_main([&] { return islands::platform::cursor(app.handle()); });
        EXPECT_EQ(moved->first, (islands::Cursor{30, 20, 1}));
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        EXPECT_EQ(app.on_main([&] { return islands::platform::cursor(app.handle()); })->first.buttons, 0u);
        XCloseDisplay(display);
    });
}

// The start-up installation on the GTK desktop: the overlay built on its
// display, its page calling the commands through the real bridge, and the
// main window `window` counting the screen changes it hears of.
struct GtkLantern {
    std::shared_ptr<AppBinding> binding = std::make_shared<AppBinding>();
    GtkApp app;

    // The overlay page is `overlay_page`; `bootstrap` is the script every
    // overlay gets first (the desktop's page bootstrap, or none).
    static GtkAppOptions options(const std::shared_ptr<AppBinding>& binding, std::string overlay_page) {
        EXPECT_TRUE(dispatch::register_all_commands());
        GtkAppOptions options;
        options.pages["/overlay.html"] = {.body = std::move(overlay_page)};
        options.pages["/window.html"] = {.body = CLEAR_PAGE};
        options.invoke = commands(binding);
        return options;
    }
    explicit GtkLantern(std::string overlay_page = CLEAR_PAGE, bool with_bootstrap = false)
        : app(options(binding, std::move(overlay_page))), with_bootstrap(with_bootstrap) {}
    bool with_bootstrap = false;

    // On the loop's worker: `window` open and listening, then the overlay.
    void install() {
        binding->bind(app.handle());
        app.open("window", app.page_url("/window.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
        ASSERT_TRUE(app.eval("window", "window.changes = 0;"
                                       "addEventListener('wynd:displays-changed', () => window.changes++);"
                                       "return true;"));
        app.on_main([&] {
            app.handle().manage<islands::Islands>();
            auto installed =
                displays::install(app.handle(), with_bootstrap ? shared_bootstrap(app.handle(), "") : std::string());
            ASSERT_TRUE(installed) << installed.error();
        });
        ASSERT_TRUE(app.wait_loaded("overlay", app.page_url("/overlay.html")));
    }
    ~GtkLantern() {
        displays::macos::stop();
    }
    Result<Json> call(const std::string& command, const Json& args) {
        return app.eval("overlay", "try { return {ok: await window.__WYND_SHELL__.invoke('" + command + "', " +
                                       args.dump() + ")}; } catch (e) { return {err: e}; }");
    }
    std::uint64_t revision() {
        return app.on_main([&] { return (**app.handle().state<displays::Displays>().registry.lock()).revision; });
    }
    islands::Host host() {
        return app.on_main([&] { return **app.handle().state<islands::Islands>().lock(); });
    }
};

// The overlay's window on the server: its place on the root and its size.
std::string placed(Display* display, unsigned long xid) {
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display, xid, &attributes) ||
        !XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return "gone";
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(attributes.width) + "x" +
           std::to_string(attributes.height);
}

TEST_F(GtkIslands, RenderFrameMoveTakesTheOverlayToTheSecondXineramaHeadWhereItsIslandsLand) {
    if (!have("Xephyr")) GTEST_SKIP() << "Xephyr is not installed";
    RUN_IN_A_FRESH_PROCESS();
    XServer outer({"Xvfb", "-screen", "0", "3400x1200x24", "-nolisten", "tcp"});
    ASSERT_FALSE(outer.display().empty());
    XServer nested({"Xephyr", "+xinerama", "-extension", "RANDR", "-screen", "1440x900+0+0", "-screen",
                    "1920x1080+1440+0", "-nolisten", "tcp"},
                   outer.display().c_str());
    ASSERT_FALSE(nested.display().empty());
    ScopedEnv on_nested("DISPLAY", nested.display());
    GtkLantern lantern;
    ASSERT_TRUE(lantern.app.started()) << lantern.app.error();
    lantern.app.run([&](GtkApp& app) {
        lantern.install();
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignore_x_errors);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("overlay"); });
        EXPECT_TRUE(eventually([&] { return placed(display, xid) == "0,0 1440x900"; })) << placed(display, xid);
        const Json island = {{"id", "a"}, {"bounds", {{"x", 100}, {"y", 100}, {"width", 200}, {"height", 50}}}};
        auto published = lantern.call("islands_publish", {{"regions", Json::array({island})}});
        ASSERT_TRUE(published && published->contains("ok")) << (published ? published->dump() : published.error());
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{100,100,200,50}"; })) << rects_of(display, xid);

        auto moved = lantern.call("render_frame_move", {{"displayId", "2"}});
        ASSERT_TRUE(moved && moved->contains("ok")) << (moved ? moved->dump() : moved.error());
        EXPECT_TRUE(eventually([&] { return placed(display, xid) == "1440,0 1920x1080"; })) << placed(display, xid);
        EXPECT_EQ(lantern.host().frames.at("overlay"), "2");
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid).empty(); }))
            << rects_of(display, xid) << ": the island stays on the first head, where no frame is now";
        // Islands are in the desktop's space: one the page publishes on the
        // second head lands on the moved frame, in the frame's own pixels.
        const Json moved_island = {{"id", "b"},
                                   {"bounds", {{"x", 1540}, {"y", 100}, {"width", 200}, {"height", 50}}}};
        published = lantern.call("islands_publish", {{"regions", Json::array({moved_island})}});
        ASSERT_TRUE(published && published->contains("ok")) << (published ? published->dump() : published.error());
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{100,100,200,50}"; })) << rects_of(display, xid);
        XCloseDisplay(display);
    });
}

// Xephyr's screen is resized through RandR (Xvfb's size is fixed): the
// overlay follows, the registry moves to revision 2 and the main window
// hears of the change.
TEST_F(GtkIslands, AResizedScreenResizesTheOverlayAndTellsTheMainWindow) {
    if (!have("Xephyr") || !have("xrandr")) GTEST_SKIP() << "needs Xephyr and xrandr";
    RUN_IN_A_FRESH_PROCESS();
    XServer outer({"Xvfb", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"});
    ASSERT_FALSE(outer.display().empty());
    XServer nested({"Xephyr", "-resizeable", "-screen", "1440x900", "-nolisten", "tcp"}, outer.display().c_str());
    ASSERT_FALSE(nested.display().empty());
    ScopedEnv on_nested("DISPLAY", nested.display());
    GtkLantern lantern;
    ASSERT_TRUE(lantern.app.started()) << lantern.app.error();
    lantern.app.run([&](GtkApp& app) {
        lantern.install();
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignore_x_errors);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("overlay"); });
        EXPECT_TRUE(eventually([&] { return placed(display, xid) == "0,0 1440x900"; })) << placed(display, xid);
        EXPECT_EQ(lantern.revision(), 1u);

        const std::string resize = "DISPLAY=" + nested.display() + " xrandr -s 1024x768 2>/dev/null";
        ASSERT_EQ(std::system(resize.c_str()), 0);
        EXPECT_TRUE(eventually([&] { return placed(display, xid) == "0,0 1024x768"; })) << placed(display, xid);
        EXPECT_TRUE(eventually([&] { return lantern.revision() == 2; })) << lantern.revision();
        EXPECT_TRUE(app.wait_script("window", "return window.changes >= 1;"));
        XCloseDisplay(display);
    });
}

// A drag on the real pointer: the sampler reads the X server's pointer, the
// island follows the motion exactly, the frame takes the whole display while
// the drag lasts, and the release fits the shape to the island's new place.
TEST_F(GtkIslands, AHeldDragMovesTheIslandExactlyAndTheReleaseFitsTheShape) {
    OWN_X_SERVER();
    GtkLantern lantern;
    ASSERT_TRUE(lantern.app.started()) << lantern.app.error();
    lantern.app.run([&](GtkApp& app) {
        lantern.install();
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignore_x_errors);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("overlay"); });
        EXPECT_TRUE(eventually([&] { return placed(display, xid) == "0,0 1280x1024"; })) << placed(display, xid);
        app.on_main([&] { islands::start(app.handle()); });
        ASSERT_TRUE(islands::SAMPLING.load()) << "the sampler did not start";
        const Json island = {{"id", "a"}, {"bounds", {{"x", 100}, {"y", 100}, {"width", 200}, {"height", 50}}}};
        auto published = lantern.call("islands_publish", {{"regions", Json::array({island})}});
        ASSERT_TRUE(published && published->contains("ok")) << (published ? published->dump() : published.error());
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{100,100,200,50}"; })) << rects_of(display, xid);

        XTestFakeMotionEvent(display, -1, 150, 120, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XSync(display, False);
        auto bounds_of_a = [&] {
            auto host = lantern.host();
            auto found = host.placements.find("a");
            return found == host.placements.end() ? islands::Bounds{} : found->second.bounds;
        };
        // The sampler has seen the held button once the host's cursor has it.
        EXPECT_TRUE(eventually([&] { return lantern.host().cursor.buttons == 1; }));
        auto started = lantern.call("islands_start_drag", {{"id", "a"}, {"token", "t"}});
        ASSERT_TRUE(started && started->contains("ok")) << (started ? started->dump() : started.error());
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{0,0,1280,1024}"; }))
            << rects_of(display, xid) << ": the whole display during the drag";

        XTestFakeMotionEvent(display, -1, 450, 320, 0);
        XSync(display, False);
        EXPECT_TRUE(eventually([&] { return bounds_of_a() == islands::Bounds{400, 300, 200, 50}; }));
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{400,300,200,50}"; }))
            << rects_of(display, xid) << ": the release fits the island";
        EXPECT_FALSE(lantern.host().drag.has_value());
        app.on_main([] { islands::SAMPLING.store(false); });
        islands::stop_sampler();
        XCloseDisplay(display);
    });
}

// The overlay's own page publishes two islands through its island bridge as
// soon as it runs; the page records the presses it gets.
const char* PUBLISHING_OVERLAY = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: transparent; }</style></head><body><script>
window.presses = [];
addEventListener('mousedown', (e) => window.presses.push([e.clientX, e.clientY]));
window.__WYND_ISLANDS__.publish([
  {id: 'upper', bounds: {x: 100, y: 100, width: 200, height: 50}},
  {id: 'lower', bounds: {x: 700, y: 500, width: 150, height: 60}}
]).then((snapshot) => { window.published = snapshot; }, (error) => { window.published = {error: String(error)}; });
</script></body></html>)";

bool viewable(Display* display, unsigned long xid) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable;
}

// The installation builds the overlay with the desktop's page bootstrap; the
// page's islands become the frame's input shape, so a click between them
// reaches a plain X window below the overlay and a click on either island
// reaches the page, at its place in the page.
TEST_F(GtkIslands, ClicksOutsideTheOverlayPagesOwnIslandsReachTheWindowBelowAndOnThemThePage) {
    OWN_X_SERVER();
    GtkLantern lantern(PUBLISHING_OVERLAY, true);
    ASSERT_TRUE(lantern.app.started()) << lantern.app.error();
    lantern.app.run([&](GtkApp& app) {
        PointerKept pointer(XOpenDisplay(nullptr));  // the clicks move the pointer: put it back afterwards
        WindowBelow below;
        lantern.install();
        // The main window would take the clicks that pass the overlay.
        app.on_main([&] { ASSERT_TRUE(app.handle().get_webview_window("window")->hide()); });
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignore_x_errors);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("overlay"); });
        ASSERT_TRUE(app.wait_script("overlay", "return window.published !== undefined;"));
        auto published = app.eval("overlay", "return window.published;");
        ASSERT_TRUE(published) << published.error();
        ASSERT_FALSE(published->contains("error")) << published->dump();
        EXPECT_EQ((*published)["placements"].size(), 2u) << published->dump();
        // The frame bridge of the same script answers the identity the
        // overlay was built with.
        auto identity = app.eval("overlay", "const read = await window.__WYND_RENDER_FRAME__.read();"
                                            "return [JSON.stringify(read), JSON.stringify(window.__WYND_RENDER_FRAME__.identity)];");
        ASSERT_TRUE(identity) << identity.error();
        EXPECT_EQ((*identity)[0], (*identity)[1]);
        EXPECT_TRUE((*identity)[0].get<std::string>().starts_with(R"({"frameLabel":"overlay","displayId":")"))
            << identity->dump();
        EXPECT_TRUE(eventually([&] { return viewable(display, xid) && placed(display, xid) == "0,0 1280x1024"; }))
            << placed(display, xid);
        EXPECT_TRUE(eventually([&] { return rects_of(display, xid) == "{100,100,200,50}{700,500,150,60}"; }))
            << rects_of(display, xid);
        // The server has the shape before the clicks come from another
        // connection.
        app.on_main([] { XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False); });

        below.click(400, 300);
        EXPECT_TRUE(below.clicked()) << "between the islands, over the window below";
        below.click(150, 120);
        EXPECT_FALSE(below.clicked(300ms)) << "on the upper island, which covers the window below";
        below.click(775, 530);
        EXPECT_TRUE(app.wait_script("overlay", "return window.presses.length >= 2;"));
        auto presses = app.eval("overlay", "return window.presses;");
        ASSERT_TRUE(presses) << presses.error();
        EXPECT_EQ(presses->dump(), "[[150,120],[775,530]]") << "only the clicks on the islands, where they fell";
        XCloseDisplay(display);
    });
}

}  // namespace
}  // namespace wynd::testing

#endif  // WYND_HAVE_XTEST
