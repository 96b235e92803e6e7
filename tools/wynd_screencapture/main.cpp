// wynd-screencapture: the screen capture tool of the Linux desktop, read by
// the desktop's capture runs the way it reads the system's tool elsewhere.
//
//   wynd-screencapture [-x] [-t png] [-o] [-a] (-l <XID> | -l<XID> | -m) <output.png>
//
// -l pictures one window (an XID, as the window list numbers windows): the
// window is redirected through Composite (automatically, so the server
// still paints the screen), the client's repaint is awaited (until its
// Damage covers the whole window, at most 200 ms), its pixmap is named and
// the redirection undone, so a covered window reads as drawn, not as what
// covers it. -m pictures the primary monitor's rectangle of the root,
// copied at once by the server. Either picture is then one moment, read and
// encoded while clients draw on. -x (no sound), -o and -a (no shadow, no
// attached sheets: X11 has neither) are accepted; -t takes only png. The
// picture is written as an 8-bit RGBA PNG (alpha 255); no file is left
// unless the picture was taken and written whole. Any failure exits with
// status 1.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "backends/gtk/x11_composite.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

namespace {

using wynd::gtk::x11::Rect;

// Bytes of one band of rows read from the server: under the allocator's
// threshold for mapping blocks of their own, so each band reuses the last.
constexpr int BAND_BYTES = 96 * 1024;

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

// A picture held by the server: a pixmap no client draws into any more, so
// it can be read at leisure and still shows one moment. Freed with the
// connection if not before.
struct Picture {
    Pixmap pixmap = 0;
    Rect area;  // the pixmap's rectangle to read
};

// The window's picture through Composite. The window pixmap named while
// the window is redirected stays allocated after the redirection is undone,
// holding what the window showed then.
std::optional<Picture> window_picture(Display* display, ::Window window) {
    int event_base = 0, error_base = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2))
        return std::nullopt;
    int damage_event = 0;
    const bool damage = XDamageQueryExtension(display, &damage_event, &error_base);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || x_failed) return std::nullopt;
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) return std::nullopt;
    Picture picture{0, {0, 0, attributes.width, attributes.height}};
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
        wynd::gtk::x11::await_repaint(
            display, damage_event,
            {{window, XRectangle{0, 0, std::uint16_t(picture.area.width), std::uint16_t(picture.area.height)}}},
            std::chrono::milliseconds(200));
    picture.pixmap = XCompositeNameWindowPixmap(display, window);
    if (watch) XDamageDestroy(display, watch);
    XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
    XSync(display, False);
    if (x_failed) return std::nullopt;
    return picture;
}

// The primary monitor's rectangle of the root, copied by the server into a
// pixmap of its own, windows included.
std::optional<Picture> display_picture(Display* display) {
    const Rect head = wynd::gtk::x11::heads_primary_first(display).front();
    if (head.width <= 0 || head.height <= 0) return std::nullopt;
    const int screen = DefaultScreen(display);
    const ::Window root = DefaultRootWindow(display);
    Picture picture{XCreatePixmap(display, root, unsigned(head.width), unsigned(head.height),
                                  unsigned(DefaultDepth(display, screen))),
                    {0, 0, head.width, head.height}};
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(display, picture.pixmap, GCSubwindowMode, &values);
    XCopyArea(display, root, picture.pixmap, gc, head.x, head.y, unsigned(head.width), unsigned(head.height), 0, 0);
    XFreeGC(display, gc);
    XSync(display, False);
    if (x_failed) return std::nullopt;
    return picture;
}

// An image from XGetImage, destroyed with its holder.
struct ImageDestroy {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDestroy>;

// The picture's rows in bands, read from the server on a thread of their own
// while the encoder compresses the band before: the server copies the next
// rows as this process works. Bands are small enough for the allocator to
// hand the same blocks back (a fresh process pays for every page it touches
// first), and at most two wait. The connection is the reader's alone until
// the reader is joined.
class Bands {
public:
    Bands(Display* display, const Picture& picture)
        : display_(display), picture_(picture),
          rows_(std::max(1, BAND_BYTES / (picture.area.width * 4))),
          reader_([this] { read_all(); }) {}
    Bands(const Bands&) = delete;
    Bands& operator=(const Bands&) = delete;
    ~Bands() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }

    // The next band in order; empty once a read failed.
    Image next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || failed_; });
        if (ready_.empty()) return nullptr;
        Image band = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return band;
    }

private:
    void read_all() {
        const Rect& area = picture_.area;
        for (int top = 0; top < area.height; top += rows_) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return ready_.size() < 2 || stopped_; });
                if (stopped_) return;
            }
            const int rows = std::min(rows_, area.height - top);
            Image band(XGetImage(display_, picture_.pixmap, area.x, area.y + top, unsigned(area.width), unsigned(rows),
                                 AllPlanes, ZPixmap));
            std::lock_guard lock(mutex_);
            if (!band || x_failed) {
                failed_ = true;
                changed_.notify_all();
                return;
            }
            ready_.push_back(std::move(band));
            changed_.notify_all();
        }
    }

    Display* display_;
    const Picture& picture_;
    const int rows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Image> ready_;
    bool failed_ = false;
    bool stopped_ = false;
    std::thread reader_;  // last: it starts once the rest is set up
};

// The picture's rows encoded into `png`, each band converted and encoded as
// it arrives, so the whole picture is never held here. libpng reports an
// error by jumping back into this frame, which holds nothing that changes
// after its jump point: what does belongs to the caller.
bool encode_rows(png_structp png, png_infop info, FILE* file, const Rect& area, Bands& bands,
                 std::vector<std::uint8_t>& row, Image& band) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(area.width), png_uint_32(area.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int written = 0; written < area.height;) {
        band = bands.next();
        if (!band) return false;
        for (int y = 0; y < band->height; ++y, ++written) {
            wynd::gtk::x11::convert_row(band.get(), y, 0, area.width, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    return true;
}

// The picture as an 8-bit RGBA PNG at `path`, a new file, left only when
// written whole.
bool write_png(Display* display, const Picture& picture, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr) {
        Bands bands(display, picture);
        std::vector<std::uint8_t> row(std::size_t(picture.area.width) * 4);
        Image band;
        written = encode_rows(png, info, file, picture.area, bands, row, band);
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (std::fclose(file) != 0) written = false;
    if (!written) std::remove(path.c_str());
    return written;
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
    auto picture = options->window ? window_picture(display, *options->window) : display_picture(display);
    const bool written = picture && picture->area.width > 0 && picture->area.height > 0 &&
                         write_png(display, *picture, options->output);
    XCloseDisplay(display);  // frees the picture's pixmap
    return written ? 0 : 1;
}
