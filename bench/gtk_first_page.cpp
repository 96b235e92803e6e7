// Whole process, on a real X display (run under xvfb-run): time from exec to
// the first own page on screen, for the desktop on the GTK backend with the
// runtime stand-in against a bare WebKitGTK program that shows one window
// with one web view (bench_gtk_bare_window, built beside this program), in
// the same run. Also the stand-in's own time from exec to its ready line.
//
// "On screen" is read from the X server, the same way for both programs: the
// first moment a new top-level window of theirs shows a page's pixel near its
// bottom right corner, where the desktop's first page (the overlay) draws its
// chip and the bare page its background. A pixel counts when it is none of
// what shows before a page paints: black (an unpainted or transparent
// window), white (an empty web view) and the toolkit's window colour
// #f6f5f4. Target: the desktop's time at most 1.2x the bare
// program's plus the stand-in's ready time (counters: ratio beside
// target_ratio_max, and desktop_ms beside budget_ms; the label says whether
// the target was met).
//
// The desktop is the build's wynd-desktop hard-linked into a scratch bundle
// beside the build's runtime and GTK module, so its folders are the bench's
// own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/measure.hpp"
#include "base/process.hpp"
#include "support/scratch_bundle.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using wynd::bench::median;

constexpr double kTargetRatio = 1.2;
// What a window shows before its page paints.
bool unpainted(unsigned long pixel) { return pixel == 0x000000 || pixel == 0xffffff || pixel == 0xf6f5f4; }

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh home and XDG folders for each launch: every run is a first run.
struct Scratch : wynd::bench::ScratchBundle {
    wynd::base::Environment environment(int run) const { return with_folders(root / ("run-" + std::to_string(run))); }
};



// Watches the X server for the first new top-level window that shows a
// page.
class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    std::set<Window> top_levels() {
        std::set<Window> windows;
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) windows.insert(children[i]);
            if (children) XFree(children);
        }
        return windows;
    }

    // True when a window not in `before` is mapped and shows a page's pixel
    // near its bottom right corner.
    bool page_shown(const std::set<Window>& before) {
        for (Window window : top_levels()) {
            if (before.contains(window)) continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, window, &attributes)) continue;
            if (attributes.map_state != IsViewable || attributes.width < 200 || attributes.height < 200) continue;
            const int points[][2] = {{attributes.width - 30, attributes.height - 30},
                                     {attributes.width - 24, attributes.height - 24}};
            for (const auto& point : points) {
                XImage* image = XGetImage(display_, window, point[0], point[1], 1, 1, AllPlanes, ZPixmap);
                if (!image) continue;
                const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
                XDestroyImage(image);
                if (std::getenv("WYND_BENCH_TRACE"))
                    std::fprintf(stderr, "window %lx %dx%d %06lx t=%.0f\n", window, attributes.width,
                                 attributes.height, pixel,
                                 std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
                if (!unpainted(pixel)) return true;
            }
        }
        return false;
    }

private:
    Display* display_;
};

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows may vanish while looked at

// Exec to the first page on screen; -1 when it did not come within 30 s.
double first_page_ms(Screen& screen, const fs::path& program, wynd::base::Environment env) {
    const auto before = screen.top_levels();
    wynd::base::SpawnOptions options;
    options.program = program;
    options.env = std::move(env);
    options.stdout_mode = wynd::base::Stdio::null;
    // With WYND_BENCH_TRACE the programs' own logs (the desktop's boot
    // phases) stay on standard error.
    options.stderr_mode = std::getenv("WYND_BENCH_TRACE") ? wynd::base::Stdio::inherit : wynd::base::Stdio::null;
    const auto began = Clock::now();
    auto child = wynd::base::spawn(options);
    if (!child) return -1;
    double ms = -1;
    while (Clock::now() - began < std::chrono::seconds(30)) {
        if (screen.page_shown(before)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            break;
        }
        if (child->try_wait().value_or(std::nullopt).has_value()) break;  // ended first
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    (void)child->kill(SIGTERM);
    if (!child->wait_for(std::chrono::seconds(10)).value_or(std::nullopt)) {
        (void)child->kill(SIGKILL);
        (void)child->wait();
    }
    return ms;
}

void BM_ExecToFirstPage(benchmark::State& state) {
    Screen screen;
    if (!screen.open()) {
        state.SkipWithError("No X display (run under xvfb-run).");
        return;
    }
    XSetErrorHandler(ignore_x_errors);
    Scratch scratch;
    const fs::path bare = fs::path(WYND_BUNDLE_DIR).parent_path() / "bench_gtk_bare_window";
    if (!fs::exists(bare)) {
        state.SkipWithError("bench_gtk_bare_window is not built beside this program.");
        return;
    }
    std::vector<double> desktop, plain, standin;
    int run = 0;
    for (auto _ : state) {
        auto env = scratch.environment(run++);
        env["WYND_PLATFORM"] = "gtk";
        const double ours = first_page_ms(screen, scratch.desktop(), env);
        const double theirs = first_page_ms(screen, bare, scratch.environment(run++));
        const double alone = wynd::bench::standin_ready_ms(scratch);
        if (std::getenv("WYND_BENCH_TRACE")) std::fprintf(stderr, "desktop %.1f bare %.1f standin %.1f\n", ours, theirs, alone);
        if (ours < 0 || theirs < 0 || alone < 0) {
            state.SkipWithError("A program showed no page within 30 s.");
            return;
        }
        desktop.push_back(ours);
        plain.push_back(theirs);
        standin.push_back(alone);
        state.SetIterationTime(ours / 1000);
    }
    const double desktop_ms = median(desktop), bare_ms = median(plain), standin_ready_ms = median(standin);
    const double ratio = desktop_ms / bare_ms;
    const double budget = kTargetRatio * bare_ms + standin_ready_ms;
    state.counters["desktop_ms"] = desktop_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["standin_ready_ms"] = standin_ready_ms;
    state.counters["ratio"] = ratio;
    state.counters["target_ratio_max"] = kTargetRatio;
    state.counters["budget_ms"] = budget;
    std::ostringstream label;
    label << "medians; target: desktop_ms <= " << kTargetRatio << " x bare_ms + standin_ready_ms"
          << (desktop_ms <= budget ? " (met)" : " (missed)");
    state.SetLabel(label.str());
}
BENCHMARK(BM_ExecToFirstPage)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_gtk_first_page needs an X display (run it under xvfb-run).\n", stderr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
