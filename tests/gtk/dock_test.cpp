// The Dock icon on this desktop: every shell window's _NET_WM_ICON, read from
// the X server, follows the icon set through the desktop's Dock facility,
// windows made later get it too, and the reset gives the application's own
// icon back.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/display.hpp"
#include "common/patience.hpp"
#include "exchange/annotate/png.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/dock/dock.hpp"
#include "interface/skin/remote_window.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace wynd::testing {
namespace {

const char* PAGE = "<!doctype html><html><body>dock</body></html>";

std::vector<std::uint8_t> square_png(std::uint32_t side) {
    annotate::Image image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 200)};
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(annotate::encode_png(::fileno(file), image));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(::fileno(file), 0, SEEK_END)));
    ::lseek(::fileno(file), 0, SEEK_SET);
    EXPECT_EQ(::read(::fileno(file), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::fclose(file);
    return bytes;
}

// The first icon's width and height in the window's _NET_WM_ICON; nothing
// when the property is absent.
std::optional<std::pair<long, long>> wm_icon(Display* display, unsigned long xid) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<std::pair<long, long>> size;
    if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 2) {
            auto* values = reinterpret_cast<long*>(data);
            size = std::pair{values[0], values[1]};
        }
        XFree(data);
    }
    return size;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The window's first icon size once `wanted` holds for it; the last one read
// when it never does `within` that time.
std::optional<std::pair<long, long>> icon_when(
    GtkApp& app, Display* display, const std::string& label,
    const std::function<bool(const std::optional<std::pair<long, long>>&)>& wanted,
    std::chrono::milliseconds within = 10s) {
    const unsigned long xid = app.on_main([&] { return app.desktop().x11_window(label); });
    std::optional<std::pair<long, long>> seen;
    for (auto until = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < until;) {
        XSync(display, False);
        seen = wm_icon(display, xid);
        if (wanted(seen)) break;
        std::this_thread::sleep_for(20ms);
    }
    return seen;
}

TEST(GtkDock, TheIconIsEveryWindowsIconAndTheDefaultUntilReset) {
    if (!x_display_name()) GTEST_SKIP() << "no X display";
    GtkApp app({.pages = {{"/page.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetErrorHandler(ignore_x_errors);
        const std::string url = app.page_url("/page.html");
        app.open("first", url);
        ASSERT_TRUE(app.wait_loaded("first", url));
        auto icon_of = [&](const std::string& label) {
            return icon_when(app, display, label, [](const auto& seen) { return seen.has_value(); }, 2s);
        };
        const auto before = icon_of("first");

        const auto png = square_png(48);
        // The desktop's connection only queues the new icon: it reaches the
        // server before the test reads it over its own connection.
        EXPECT_TRUE(app.on_main([&] {
            const bool set = app.desktop().facilities().dock.set_icon(std::span<const std::uint8_t>(png)).has_value();
            XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
            return set;
        }));
        EXPECT_EQ(icon_of("first"), (std::pair<long, long>{48, 48}));
        app.open("later", url);
        ASSERT_TRUE(app.wait_loaded("later", url));
        EXPECT_EQ(icon_of("later"), (std::pair<long, long>{48, 48})) << "new windows take it as their default";

        // Only PNG bytes: a header that only looks like one changes nothing.
        std::vector<std::uint8_t> fake(png.begin(), png.begin() + 33);
        EXPECT_FALSE(app.on_main(
            [&] { return app.desktop().facilities().dock.set_icon(std::span<const std::uint8_t>(fake)).has_value(); }));
        EXPECT_EQ(icon_of("first"), (std::pair<long, long>{48, 48}));

        EXPECT_TRUE(app.on_main([&] { return app.desktop().facilities().dock.set_icon(std::nullopt).has_value(); }));
        XSync(display, False);
        std::this_thread::sleep_for(100ms);
        const unsigned long xid = app.on_main([&] { return app.desktop().x11_window("first"); });
        EXPECT_EQ(wm_icon(display, xid), before) << "the application's own icon again";
        XCloseDisplay(display);
    });
}

// `main`'s page-load handler gives the tile back when a page starts loading
// there: the custom icon a page set leaves every window on the next load.
TEST(GtkDock, TheIconReturnsWhenMainLoadsAgain) {
    if (!x_display_name()) GTEST_SKIP() << "no X display";
    **dock::DOCK().lock() = dock::Dock{};
    GtkApp app({.pages = {{"/page.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetErrorHandler(ignore_x_errors);
        const std::string url = app.page_url("/page.html");
        app.on_main([&] {
            shell::WindowConfig config;
            config.label = std::string(skin::MAIN);
            config.url = url;
            config.frame = {0, 0, 640, 480};
            config.page_load_handler = [&app](const std::string&, const shell::PageLoadEvent& event) {
                skin::main_page_load(app.handle(), event);
            };
            if (auto made = app.handle().create_window(std::move(config)); !made) throw std::runtime_error(made.error());
        });
        ASSERT_TRUE(app.wait_loaded("main", url));
        const auto own = icon_when(app, display, "main", [](const auto&) { return true; });
        const auto png = square_png(32);
        auto set = app.on_main([&] { return dock::set_icon(app.handle(), png); });
        ASSERT_TRUE(set) << set.error();
        const std::pair<long, long> custom{32, 32};
        ASSERT_EQ(icon_when(app, display, "main", [&](const auto& seen) { return seen == custom; }), custom);

        ASSERT_TRUE(app.on_main([&] { return app.desktop().reload_webview("main").has_value(); }));
        EXPECT_EQ(icon_when(app, display, "main", [&](const auto& seen) { return seen == own; }), own);
        EXPECT_EQ(dock::state()->dump(), R"({"supported":true,"custom":false,"badge":null})");
        XCloseDisplay(display);
    });
    **dock::DOCK().lock() = dock::Dock{};
}

}  // namespace
}  // namespace wynd::testing
