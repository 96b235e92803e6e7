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
#include <sys/ipc.h>
#include <sys/shm.h>

#include "backends/gtk/x11_composite.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>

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

// A picture read from the server. The pixels come through shared memory
// when the server offers it, so they never cross the socket; otherwise, or
// when the server cannot attach the segment (another host, another user),
// through a plain GetImage. The image outlives the connection.
class Grab {
public:
    Grab() = default;
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;
    ~Grab() {
        if (image_) XDestroyImage(image_);  // a shared image's own destroy leaves its data alone
        if (shared_) shmdt(segment_.shmaddr);
    }

    XImage* image() const { return image_; }

    // Reads the rectangle of `drawable` (of `visual` and `depth`).
    bool read(Display* display, Drawable drawable, Visual* visual, int depth, int x, int y, int width, int height) {
        if (read_shared(display, drawable, visual, depth, x, y, width, height)) return true;
        image_ = XGetImage(display, drawable, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        XSync(display, False);
        return image_ != nullptr && !x_failed;
    }

private:
    bool read_shared(Display* display, Drawable drawable, Visual* visual, int depth, int x, int y, int width,
                     int height) {
        if (!XShmQueryExtension(display)) return false;
        XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment_, unsigned(width),
                                        unsigned(height));
        if (image == nullptr) return false;
        segment_.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        void* at = segment_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment_.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            return false;
        }
        segment_.shmaddr = image->data = static_cast<char*>(at);
        segment_.readOnly = False;
        // An error here is the shared path failing, not the picture's.
        const bool failed_before = x_failed;
        x_failed = false;
        const bool attached = XShmAttach(display, &segment_) && (XSync(display, False), !x_failed);
        // Removed now: it goes once both sides have let it go, even if this
        // process ends first.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        bool read = false;
        if (attached) {
            read = XShmGetImage(display, drawable, image, x, y, AllPlanes) && (XSync(display, False), !x_failed);
            XShmDetach(display, &segment_);
            XSync(display, False);
        }
        x_failed = failed_before;
        if (!read) {
            XDestroyImage(image);
            shmdt(at);
            return false;
        }
        image_ = image;
        shared_ = true;
        return true;
    }

    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool shared_ = false;
};

// The window's picture through Composite.
bool window_picture(Display* display, ::Window window, Rect& area, Grab& grab) {
    int event_base = 0, error_base = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2))
        return false;
    int damage_event = 0;
    const bool damage = XDamageQueryExtension(display, &damage_event, &error_base);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || x_failed) return false;
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) return false;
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
    bool read = false;
    Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
    XSync(display, False);
    if (!x_failed) {
        read = grab.read(display, pixmap, attributes.visual, attributes.depth, 0, 0, area.width, area.height);
        XFreePixmap(display, pixmap);
    }
    if (watch) XDamageDestroy(display, watch);
    XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
    XSync(display, False);
    return read && !x_failed;
}

// The primary monitor's rectangle of the root.
bool display_picture(Display* display, Rect& area, Grab& grab) {
    area = wynd::gtk::x11::heads_primary_first(display).front();
    const int screen = DefaultScreen(display);
    return grab.read(display, DefaultRootWindow(display), DefaultVisual(display, screen), DefaultDepth(display, screen),
                     area.x, area.y, area.width, area.height);
}

// The image as an 8-bit RGBA PNG, each row converted as it is written.
bool write_png(const std::string& path, const Rect& area, XImage* image) {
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
    std::vector<std::uint8_t> row(std::size_t(area.width) * 4);
    for (int y = 0; y < area.height; ++y) {
        wynd::gtk::x11::convert_row(image, y, 0, area.width, row.data());
        png_write_row(png, row.data());
    }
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
    Grab grab;
    const bool taken = options->window ? window_picture(display, *options->window, area, grab)
                                       : display_picture(display, area, grab);
    XCloseDisplay(display);
    if (!taken || area.width <= 0 || area.height <= 0) return 1;
    return write_png(options->output, area, grab.image()) ? 0 : 1;
}
