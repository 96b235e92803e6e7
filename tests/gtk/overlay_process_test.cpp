// The whole desktop on a display with its own pages: the overlay publishes
// its chip as an island, so the frame takes the pointer on the chip (its
// input shape is the chip, in the corner of the display); a click there
// shows the main window, and after the main window was closed a second
// launch of the desktop shows it again. Started with no system bus, the
// desktop says nothing about watching for wakes from sleep.
//
// This test program is the desktop here: it is hard-linked into a bundle and
// started with WYND_STARTUP_ENTRY=1 (tests/integration/support/startup_entry.cpp).

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/startup_desktop.hpp"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "gtk/support/x_toplevels.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;

struct Placed {
    Window window = 0;
    int x = 0, y = 0;  // on the root window
    int width = 0, height = 0;
};

Placed placed(Display* display, Window window) {
    Placed p{window};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return p;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &p.x, &p.y, &child);
    p.width = attributes.width;
    p.height = attributes.height;
    return p;
}

// The desktop's mapped toplevels titled "Wynd": the overlay frame is the one
// that covers the whole screen, the main window any other.
struct Windows {
    std::optional<Placed> overlay;
    std::optional<Placed> main;
};

Windows windows_of(Display* display, long pid) {
    Windows found;
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    for (const auto& [window, title] : mapped_toplevels(display, pid)) {
        if (title != "Wynd") continue;
        const Placed p = placed(display, window);
        if (p.width == width && p.height == height)
            found.overlay = p;
        else
            found.main = p;
    }
    return found;
}

std::vector<XRectangle> input_shape(Display* display, Window window) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + (rects ? count : 0));
    if (rects) XFree(rects);
    return out;
}

// What a window manager sends when the user closes a window.
void ask_to_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 60s) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// It clicks on the display's one pointer, so it runs alone (its name says
// Click).
TEST(GtkOverlayProcess, AClickOnTheChipAndASecondLaunchShowTheMainWindow) {
    WYND_SKIP_WITHOUT_DISPLAY();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    PointerKept pointer(display);

    TempDir dir("wynd-gtk-overlay");
    const auto bundle = make_entry_bundle(dir.path());
    Environment env = isolated_environment(dir.path());
    env.set("WYND_STARTUP_ENTRY", "1")
        .set("WYND_PLATFORM", "gtk")
        .set("WYND_STANDIN_RECORD", (dir.path() / "record").string())
        .set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-system-bus").string())
        .unset("WYND_DATA_ROOT")
        .unset("WYND_STANDIN_SCENARIO")
        .unset("WAYLAND_DISPLAY");
    // This program in the bundle, so the desktop never reaches the real
    // update service.
    const auto launch = [&](const std::string& name) {
        auto options = desktop_options(dir.path(), env, dir.path() / (name + ".log"));
        options.argv = {(bundle / "Contents/MacOS/wynd-desktop").string()};
        return std::make_unique<ChildProcess>(std::move(options));
    };
    const auto log = [&] { return read_file(dir.path() / "desktop.log"); };
    auto first = launch("desktop");
    ChildProcess& desktop = *first;

    // The chip is published once the page has found its display: the frame
    // then takes the pointer on one rectangle in the corner of the screen,
    // 16 points in from the right and the bottom edges.
    Windows shown;
    std::vector<XRectangle> shape;
    ASSERT_TRUE(eventually([&] {
        shown = windows_of(display, desktop.pid());
        shape = shown.overlay ? input_shape(display, shown.overlay->window) : std::vector<XRectangle>{};
        return shape.size() == 1;
    })) << "no island on the overlay; log:\n" << log();
    const Placed overlay = *shown.overlay;
    const XRectangle chip = shape.front();
    EXPECT_NEAR(chip.x + chip.width, overlay.width - 16, 1) << log();
    EXPECT_NEAR(chip.y + chip.height, overlay.height - 16, 1) << log();
    EXPECT_GT(chip.height, 16);
    EXPECT_LT(chip.height, 80);
    EXPECT_GT(chip.width, 24);
    EXPECT_LT(chip.width, overlay.width / 2);
    EXPECT_FALSE(shown.main) << "the main window is shown before anyone asked";

    // A click near the chip's bottom-right corner, which stays where it is
    // when the chip's text changes its width.
    const int x = overlay.x + chip.x + chip.width - 8;
    const int y = overlay.y + chip.y + chip.height - 8;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str()), 0);
    ASSERT_TRUE(eventually([&] { return windows_of(display, desktop.pid()).main.has_value(); }))
        << "a click on the chip did not show the main window; log:\n" << log();

    // Closing the main window hides it; a second launch hands itself to the
    // running desktop and ends, and the desktop shows its main window again.
    ask_to_close(display, windows_of(display, desktop.pid()).main->window);
    ASSERT_TRUE(eventually([&] { return !windows_of(display, desktop.pid()).main; })) << log();
    auto again = launch("again");
    auto ended = again->wait(60s);
    ASSERT_TRUE(ended) << read_file(dir.path() / "again.log");
    EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << read_file(dir.path() / "again.log");
    EXPECT_TRUE(eventually([&] { return windows_of(display, desktop.pid()).main.has_value(); }))
        << "a second launch did not show the main window; log:\n" << log();

    desktop.signal(SIGTERM);
    EXPECT_TRUE(desktop.wait(60s)) << log();
    EXPECT_EQ(log().find("watch for wakes"), std::string::npos) << log();
}

}  // namespace
}  // namespace wynd::testing
