// The Linux screen capture tool (the bundle's wynd-screencapture) picturing a
// 1920 x 1080 window, against a bare program doing the least the same
// result needs, in the same run: an in-process XGetImage of the window, the
// pixels written as an 8-bit RGBA PNG by libpng at the tool's settings (its
// defaults), and one spawn-and-wait of /bin/true for the process the tool
// costs. Run on an X display of at least 1920 x 1080 (xvfb-run -s "-screen
// 0 1920x1080x24").
//
// Goal: the tool's time at most 1.3 times the bare program's (counters:
// ratio beside target_ratio_max; the label says whether it was met).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "base/process.hpp"
#include "support/measure.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using wynd::bench::median;
using wynd::bench::ms_since;

constexpr int WIDTH = 1920, HEIGHT = 1080;
constexpr double kTargetRatio = 1.3;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// A mapped 1920 x 1080 window at the root's origin whose background, painted
// by the server, is a picture with the variety of a real one (gradients,
// edges and fine detail), so the PNG encoder works as it would on a window.
struct PicturedWindow {
    Display* display = nullptr;
    Window window = 0;

    bool open() {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return false;
        const int screen = DefaultScreen(display);
        if (DisplayWidth(display, screen) < WIDTH || DisplayHeight(display, screen) < HEIGHT ||
            DefaultDepth(display, screen) != 24)
            return false;
        const Window root = DefaultRootWindow(display);
        Pixmap background = XCreatePixmap(display, root, WIDTH, HEIGHT, 24);
        std::vector<char> bytes(std::size_t(WIDTH) * HEIGHT * 4);
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, bytes.data(), WIDTH,
                                     HEIGHT, 32, WIDTH * 4);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                const unsigned long r = (x * 255 / WIDTH) ^ ((y / 24) % 2 ? 0x40 : 0);
                const unsigned long g = (y * 255 / HEIGHT);
                const unsigned long b = ((x / 8 + y / 8) % 5 == 0) ? 0xf0 : ((x * 7 + y * 3) & 0x3f);
                XPutPixel(image, x, y, (r << 16) | (g << 8) | b);
            }
        GC gc = XCreateGC(display, background, 0, nullptr);
        XPutImage(display, background, gc, image, 0, 0, 0, 0, WIDTH, HEIGHT);
        XFreeGC(display, gc);
        image->data = nullptr;
        XDestroyImage(image);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = background;
        attributes.override_redirect = True;
        window = XCreateWindow(display, root, 0, 0, WIDTH, HEIGHT, 0, 24, InputOutput, DefaultVisual(display, screen),
                               CWBackPixmap | CWOverrideRedirect, &attributes);
        XFreePixmap(display, background);
        XMapRaised(display, window);
        XSync(display, False);
        XWindowAttributes seen{};
        return XGetWindowAttributes(display, window, &seen) && seen.map_state == IsViewable;
    }

    ~PicturedWindow() {
        if (display == nullptr) return;
        if (window != 0) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

bool spawn_and_wait(std::string program, std::vector<std::string> arguments) {
    wynd::base::SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(arguments);
    options.stdout_mode = wynd::base::Stdio::null;
    options.stderr_mode = wynd::base::Stdio::null;
    auto child = wynd::base::spawn(std::move(options));
    if (!child) return false;
    auto status = child->wait();
    return status && status->success();
}

// The bare program: the window's pixels read in process, converted to RGBA
// rows and written by libpng with the tool's settings, then one /bin/true.
bool bare_picture(Display* display, Window window, const fs::path& path) {
    XImage* image = XGetImage(display, window, 0, 0, WIDTH, HEIGHT, AllPlanes, ZPixmap);
    if (image == nullptr || image->bits_per_pixel != 32) return false;
    std::vector<std::uint8_t> rgba(std::size_t(WIDTH) * HEIGHT * 4);
    for (int y = 0; y < HEIGHT; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line);
        std::uint8_t* out = rgba.data() + std::size_t(y) * WIDTH * 4;
        for (int x = 0; x < WIDTH; ++x, out += 4) {
            out[0] = std::uint8_t(in[x] >> 16);
            out[1] = std::uint8_t(in[x] >> 8);
            out[2] = std::uint8_t(in[x]);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < HEIGHT; ++y) png_write_row(png, rgba.data() + std::size_t(y) * WIDTH * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) return false;
    return spawn_and_wait("/bin/true", {});
}

void BM_ToolAgainstBarePicture(benchmark::State& state) {
    PicturedWindow pictured;
    if (!pictured.open()) {
        state.SkipWithError("Needs an X display of at least 1920 x 1080 at depth 24 (xvfb-run -s \"-screen 0 1920x1080x24\").");
        return;
    }
    XSetErrorHandler(ignore_x_errors);
    const std::string tool = std::string(WYND_BUNDLE_DIR) + "/Contents/MacOS/wynd-screencapture";
    if (!fs::exists(tool)) {
        state.SkipWithError("wynd-screencapture is not in the build's bundle.");
        return;
    }
    char folder_template[] = "/tmp/wynd-bench-capture-XXXXXX";
    if (::mkdtemp(folder_template) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path folder = folder_template;
    const std::string xid = "-l" + std::to_string(pictured.window);
    std::vector<double> ours, theirs;
    std::uintmax_t tool_bytes = 0, bare_bytes = 0;
    for (auto _ : state) {
        const fs::path tool_png = folder / "tool.png", bare_png = folder / "bare.png";
        auto began = std::chrono::steady_clock::now();
        if (!spawn_and_wait(tool, {"-x", "-t", "png", xid, tool_png.string()})) {
            state.SkipWithError("the tool did not picture the window");
            break;
        }
        ours.push_back(ms_since(began));
        began = std::chrono::steady_clock::now();
        if (!bare_picture(pictured.display, pictured.window, bare_png)) {
            state.SkipWithError("the bare program did not picture the window");
            break;
        }
        theirs.push_back(ms_since(began));
        tool_bytes = fs::file_size(tool_png);
        bare_bytes = fs::file_size(bare_png);
        fs::remove(tool_png);
        fs::remove(bare_png);
        state.SetIterationTime(ours.back() / 1000);
    }
    fs::remove_all(folder);
    if (ours.empty() || theirs.empty()) return;
    const double tool_ms = median(ours), bare_ms = median(theirs);
    const double ratio = tool_ms / bare_ms;
    state.counters["tool_ms"] = tool_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["ratio"] = ratio;
    state.counters["target_ratio_max"] = kTargetRatio;
    // Equal sizes show that both wrote the same picture the same way.
    state.counters["tool_png_bytes"] = double(tool_bytes);
    state.counters["bare_png_bytes"] = double(bare_bytes);
    std::ostringstream label;
    label << "medians; target: tool_ms <= " << kTargetRatio << " x bare_ms" << (ratio <= kTargetRatio ? " (met)" : " (missed)");
    state.SetLabel(label.str());
}
BENCHMARK(BM_ToolAgainstBarePicture)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_screencapture_tool needs an X display (run it under xvfb-run).\n", stderr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
