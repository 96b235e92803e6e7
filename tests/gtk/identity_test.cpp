// Wynd's identity as the X server tells it to task bars and window
// switchers: every kind of window it opens carries WM_CLASS "wynd" / "Wynd"
// and the application icon in _NET_WM_ICON; the About window shows that
// icon; and after a custom Dock icon and its reset the windows carry the
// application icon again.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/display.hpp"
#include "common/patience.hpp"
#include "context/window_icon.hpp"
#include "exchange/annotate/png.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/about/about.hpp"
#include "interface/dock/dock.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/islands/islands.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wynd::testing {
namespace {

const char* PAGE = "<!doctype html><html><body>identity</body></html>";

template <class F>
bool soon(F condition) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// WM_CLASS as "instance/class"; empty when the window has none.
std::string wm_class(Display* display, unsigned long xid) {
    XClassHint hint{};
    if (!XGetClassHint(display, xid, &hint)) return "";
    std::string text = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return text;
}

// The whole _NET_WM_ICON: width, height and width x height ARGB pixels, for
// each picture in turn; empty when the window has none.
std::vector<unsigned long> wm_icon(Display* display, unsigned long xid) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands 32-bit items to the client as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        if (format == 32) values.assign(items, items + count);
        XFree(data);
    }
    return values;
}

struct Picture {
    long side = 0;
    std::span<const unsigned long> argb;
};

// The square pictures of a _NET_WM_ICON, by side.
std::map<long, Picture> pictures(const std::vector<unsigned long>& icon) {
    std::map<long, Picture> found;
    for (std::size_t at = 0; at + 2 <= icon.size();) {
        const long width = long(icon[at]), height = long(icon[at + 1]);
        const std::size_t size = std::size_t(width) * std::size_t(height);
        if (at + 2 + size > icon.size()) break;
        if (width == height) found[width] = {width, std::span(icon).subspan(at + 2, size)};
        at += 2 + size;
    }
    return found;
}

// One premultiplied RGBA pixel, as numbers from 0 to 255.
struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;
};

Pixel premultiplied(double r, double g, double b, double a) { return {r * a / 255, g * a / 255, b * a / 255, a}; }

// The application icon reduced to `side` x `side` by averaging blocks of
// pixels (premultiplied): what any good scaling of it looks like.
std::vector<Pixel> reduced_icon(long side) {
    const auto rgba = context::window_icon_pixels();
    const long source = context::WINDOW_ICON_SIDE;
    const long block = source / side;
    std::vector<Pixel> out(std::size_t(side * side));
    for (long y = 0; y < side; ++y) {
        for (long x = 0; x < side; ++x) {
            Pixel sum;
            for (long v = 0; v < block; ++v) {
                for (long u = 0; u < block; ++u) {
                    const auto* p = &rgba[std::size_t(((y * block + v) * source + x * block + u) * 4)];
                    const Pixel one = premultiplied(p[0], p[1], p[2], p[3]);
                    sum.r += one.r, sum.g += one.g, sum.b += one.b, sum.a += one.a;
                }
            }
            const double n = double(block * block);
            out[std::size_t(y * side + x)] = {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
        }
    }
    return out;
}

// The mean difference per channel between `pixels` and the reduced
// application icon: a few units for the application icon, tens for any
// other picture.
double difference(const std::vector<Pixel>& pixels, long side) {
    const auto expected = reduced_icon(side);
    if (pixels.size() != expected.size()) return 255;
    double total = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        total += std::abs(pixels[i].r - expected[i].r) + std::abs(pixels[i].g - expected[i].g) +
                 std::abs(pixels[i].b - expected[i].b) + std::abs(pixels[i].a - expected[i].a);
    }
    return total / double(pixels.size() * 4);
}

std::vector<Pixel> from_argb(std::span<const unsigned long> argb) {
    std::vector<Pixel> out;
    for (unsigned long v : argb)
        out.push_back(premultiplied((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, (v >> 24) & 0xff));
    return out;
}

std::vector<Pixel> from_pixbuf(GdkPixbuf* pixbuf) {
    std::vector<Pixel> out;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = data + y * stride + x * channels;
            out.push_back(premultiplied(p[0], p[1], p[2], channels == 4 ? p[3] : 255));
        }
    }
    return out;
}

std::vector<std::uint8_t> grey_png(std::uint32_t side) {
    annotate::Image image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 200)};
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(annotate::encode_png(::fileno(file), image));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(::fileno(file), 0, SEEK_END)));
    ::lseek(::fileno(file), 0, SEEK_SET);
    EXPECT_EQ(::read(::fileno(file), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::fclose(file);
    return bytes;
}

// Main thread: the X window of the first realized GTK toplevel that `which`
// picks; 0 when there is none.
unsigned long toplevel(const std::function<bool(GtkWindow*)>& which) {
    unsigned long xid = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at != nullptr && xid == 0; at = at->next) {
        GtkWindow* window = GTK_WINDOW(at->data);
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
        if (native != nullptr && which(window)) xid = gdk_x11_window_get_xid(native);
    }
    g_list_free(toplevels);
    return xid;
}

unsigned long titled(const std::string& title) {
    return toplevel([&](GtkWindow* window) { return g_strcmp0(gtk_window_get_title(window), title.c_str()) == 0; });
}

// The picture the About window shows.
GdkPixbuf* about_image() {
    GdkPixbuf* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at != nullptr; at = at->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(at->data)), "About Wynd") != 0) continue;
        std::vector<GtkWidget*> pending{GTK_WIDGET(at->data)};
        while (!pending.empty() && found == nullptr) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_PIXBUF)
                found = gtk_image_get_pixbuf(GTK_IMAGE(widget));
            if (GTK_IS_CONTAINER(widget))
                gtk_container_forall(
                    GTK_CONTAINER(widget),
                    [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
                    &pending);
        }
    }
    g_list_free(toplevels);
    return found;
}

TEST(GtkIdentity, EveryWindowIsWyndWithItsIconAndTheDockResetGivesItBack) {
    if (!x_display_name()) GTEST_SKIP() << "no X display";
    wynd_window::health::STARTED.store(true);  // no responsiveness monitor
    **dock::DOCK().lock() = dock::Dock{};
    GtkApp app({.pages = {{"/window.html", {.body = PAGE}}, {"/overlay.html", {.body = PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([](GtkApp& app) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetErrorHandler(ignore_x_errors);
        auto h = app.handle();
        std::vector<std::unique_ptr<shell::ProgressPanel>> panels;

        // Each of Wynd's windows, opened the way the application opens it;
        // `open` runs on the main thread and gives the window's X id.
        struct Row {
            std::string name;
            std::function<unsigned long()> open;
        };
        const std::vector<Row> rows = {
            {"main window",
             [&] {
                 h.manage<displays::Displays>();
                 if (auto shown = wynd_window::show(h, false); !shown) ADD_FAILURE() << shown.error();
                 return app.desktop().x11_window("window");
             }},
            {"overlay",
             [&] {
                 h.manage<islands::Islands>();
                 if (auto installed = displays::install(h, ""); !installed) ADD_FAILURE() << installed.error();
                 return app.desktop().x11_window("overlay");
             }},
            {"About window",
             [&] {
                 about::show(h);
                 return titled("About Wynd");
             }},
            {"progress panel",
             [&] {
                 panels.push_back(h.backend().dialog_system().show_progress_panel({"Identity panel", "", true}));
                 return titled("Identity panel");
             }},
            {"sheet",
             [&] {
                 auto begun = h.backend().dialog_system().begin_sheet("window", {"Identity sheet", "", {"OK"}}, [](shell::AlertAnswer) {});
                 if (!begun) ADD_FAILURE() << begun.error();
                 return toplevel([](GtkWindow* window) {
                     return GTK_IS_MESSAGE_DIALOG(window) && gtk_window_get_transient_for(window) != nullptr;
                 });
             }},
            {"page dialog",
             [&] {
                 h.backend().dialog_system().show_message_dialog({"Identity dialog", "Text", false}, [] {});
                 return titled("Identity dialog");
             }},
        };

        std::map<std::string, unsigned long> windows;
        std::map<std::string, std::vector<unsigned long>> own_icons;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const unsigned long xid = app.on_main([&] {
                const unsigned long made = row.open();
                gdk_display_flush(gdk_display_get_default());
                return made;
            });
            ASSERT_NE(xid, 0u) << "the window has no X window";
            windows[row.name] = xid;
            ASSERT_TRUE(soon([&] {
                XSync(display, False);
                return !wm_icon(display, xid).empty() && !wm_class(display, xid).empty();
            }));
            EXPECT_EQ(wm_class(display, xid), "wynd/Wynd");
            const auto icon = wm_icon(display, xid);
            const auto found = pictures(icon);
            std::vector<long> sides;
            for (const auto& [side, picture] : found) sides.push_back(side);
            EXPECT_EQ(sides, (std::vector<long>{16, 24, 32, 48, 64, 128, 256}));
            if (found.contains(256)) {
                EXPECT_LT(difference(from_argb(found.at(256).argb), 256), 3.0);
            }
            own_icons[row.name] = icon;
        }

        // The About window shows the application icon, 128 pixels square.
        const auto shown = app.on_main([&] {
            GdkPixbuf* image = about_image();
            return image ? from_pixbuf(image) : std::vector<Pixel>{};
        });
        ASSERT_EQ(shown.size(), 128u * 128u) << "the About window shows no icon of 128 x 128";
        EXPECT_LT(difference(shown, 128), 3.0);

        // A custom Dock icon reaches every window; the reset brings back the
        // application icon, exactly as before.
        // The windows whose icon is not what `wanted` says, once every
        // window's is or the patience has run out.
        auto not_yet = [&](const std::function<bool(const std::string&, const std::vector<unsigned long>&)>& wanted) {
            std::vector<std::string> left;
            soon([&] {
                XSync(display, False);
                left.clear();
                for (const auto& [name, xid] : windows)
                    if (!wanted(name, wm_icon(display, xid))) left.push_back(name);
                return left.empty();
            });
            return left;
        };
        const auto png = grey_png(48);
        auto set = app.on_main([&] { return dock::set_icon(h, png); });
        ASSERT_TRUE(set) << set.error();
        EXPECT_EQ(not_yet([](const std::string&, const std::vector<unsigned long>& icon) {
                      const auto found = pictures(icon);
                      return found.size() == 1 && found.contains(48);
                  }),
                  std::vector<std::string>{})
            << "these windows do not show the custom icon";
        auto reset = app.on_main([&] { return dock::reset_icon(h); });
        ASSERT_TRUE(reset) << reset.error();
        EXPECT_EQ(not_yet([&](const std::string& name, const std::vector<unsigned long>& icon) {
                      return icon == own_icons[name];
                  }),
                  std::vector<std::string>{})
            << "these windows do not show the application icon again";

        app.on_main([&] { panels.clear(); });
        displays::macos::stop();
        XCloseDisplay(display);
    });
    **dock::DOCK().lock() = dock::Dock{};
}

}  // namespace
}  // namespace wynd::testing
