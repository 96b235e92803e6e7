// wynd-screencapture: the screen capture tool of the Linux desktop, read by
// the desktop's capture runs the way it reads the system's tool elsewhere.
//
//   wynd-screencapture [-x] [-t png] [-o] [-a] (-l <XID> | -l<XID> | -m) <output.png>
//
// -l pictures one window (an XID, as the window list numbers windows): the
// window is redirected through Composite (automatically, so the server
// still paints the screen), the client's repaint is awaited (until its
// Damage covers the whole window, at most 200 ms), its pixmap is read and the redirection
// undone, so a covered window reads as drawn, not as what covers it. -m
// pictures the primary monitor's rectangle of the root. -x (no sound), -o
// and -a (no shadow, no attached sheets: X11 has neither) are accepted; -t
// takes only png. The picture is written as an 8-bit RGBA PNG (alpha 255),
// and nothing is written unless the picture was taken. Any
// failure exits with status 1.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "backends/gtk/x11_composite.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

namespace {

using wynd::gtk::x11::Rect;

bool x_failed = false;
int on_x_error(Display*, XErrorEvent*) {
    x_failed = true;
    return 0;
}

struct Options {
    std::optional<::Window> window;
    bool main_display = false;
    std::string output;
};

std::optional<::Window> parse_xid(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0xffffffffull) return std::nullopt;
    return ::Window(value);
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    if (argc < 2) return std::nullopt;
    options.output = argv[argc - 1];
    for (int i = 1; i < argc - 1; ++i) {
        const std::string arg = argv[i];
        if (arg == "-x" || arg == "-o" || arg == "-a") continue;
        if (arg == "-t") {
            if (i + 1 >= argc - 1 || std::string(argv[i + 1]) != "png") return std::nullopt;
            ++i;
        } else if (arg == "-m") {
            options.main_display = true;
        } else if (arg == "-l") {
            if (i + 1 >= argc - 1) return std::nullopt;
            options.window = parse_xid(argv[++i]);
            if (!options.window) return std::nullopt;
        } else if (arg.starts_with("-l")) {
            options.window = parse_xid(arg.substr(2));
            if (!options.window) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (options.main_display == options.window.has_value()) return std::nullopt;
    return options;
}

// The window's picture through Composite, RGBA.
std::optional<std::vector<std::uint8_t>> window_picture(Display* display, ::Window window, Rect& area) {
    int event_base = 0, error_base = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2))
        return std::nullopt;
    int damage_event = 0;
    const bool damage = XDamageQueryExtension(display, &damage_event, &error_base);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || x_failed) return std::nullopt;
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) return std::nullopt;
    area = {0, 0, attributes.width, attributes.height};
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    Damage watch = damage ? XDamageCreate(display, window, XDamageReportRawRectangles) : 0;
    // What the redirection itself reports is not the repaint.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
    XClearArea(display, window, 0, 0, 0, 0, True);
    XFlush(display);
    if (damage)
        wynd::gtk::x11::await_repaint(display, damage_event,
                                      {{window, XRectangle{0, 0, std::uint16_t(area.width), std::uint16_t(area.height)}}},
                                      std::chrono::milliseconds(200));
    std::optional<std::vector<std::uint8_t>> canvas;
    Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
    XSync(display, False);
    if (!x_failed) {
        if (XImage* image = XGetImage(display, pixmap, 0, 0, unsigned(area.width), unsigned(area.height), AllPlanes,
                                      ZPixmap)) {
            canvas.emplace(std::size_t(area.width) * area.height * 4, 0);
            wynd::gtk::x11::paint(*canvas, area, image, 0, 0);
            XDestroyImage(image);
        }
        XFreePixmap(display, pixmap);
    }
    if (watch) XDamageDestroy(display, watch);
    XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
    XSync(display, False);
    if (x_failed) return std::nullopt;
    return canvas;
}

// The primary monitor's rectangle of the root, RGBA.
std::optional<std::vector<std::uint8_t>> display_picture(Display* display, Rect& area) {
    area = wynd::gtk::x11::heads_primary_first(display).front();
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || x_failed) return std::nullopt;
    std::vector<std::uint8_t> canvas(std::size_t(area.width) * area.height * 4, 0);
    wynd::gtk::x11::paint(canvas, area, image, area.x, area.y);
    XDestroyImage(image);
    return canvas;
}

bool write_png(const std::string& path, const Rect& area, const std::vector<std::uint8_t>& canvas) {
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(area.width), png_uint_32(area.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < area.height; ++y)
        png_write_row(png, const_cast<png_bytep>(canvas.data() + std::size_t(y) * area.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: wynd-screencapture [-x] [-t png] [-o] [-a] (-l <window> | -m) <output.png>\n");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetErrorHandler(on_x_error);
    Rect area;
    auto canvas = options->window ? window_picture(display, *options->window, area) : display_picture(display, area);
    XCloseDisplay(display);
    if (!canvas || area.width <= 0 || area.height <= 0) return 1;
    return write_png(options->output, area, *canvas) ? 0 : 1;
}
