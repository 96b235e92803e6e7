// Whole process on a real X display (run under xvfb-run): the GTK desktop
// with the overlay installed on its display, two islands published on it and
// the pointer sampler running, the pointer parked far from the islands, left
// alone for 60 s (WYND_BENCH_SECONDS to change). Beside it, in the same run,
// a bare program (this program started with --bare-query-pointer) whose one
// thread calls XQueryPointer on the root every 16 ms.
//
// CPU time: the process's from its CPU clock, each thread's and the bare
// program's from schedstat (ns). Targets: the process minus the sampler
// thread at most 0.15% of one core; the sampler thread at most 1.5x the
// bare program.
//
// Counters: process_pct (the whole process), others_pct (the process minus
// the sampler thread, and target_others_pct_max), sampler_ms and bare_ms
// over the run, bare_pct (the bare program's share of a core), ratio (and
// target_ratio_max); the label says whether each target was met. The five
// busiest other threads of the process are printed on standard error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <time.h>
#include <unistd.h>

#if defined(WYND_HAVE_GTK)
#include <gtk/gtk.h>

#include "backends/gtk/gtk_desktop.hpp"
#include "base/process.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/islands/commands.hpp"
#include "overlay/islands/islands.hpp"
#include "shell/app.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace {

using namespace wynd;
namespace fs = std::filesystem;

constexpr double kTargetOthersPct = 0.15;
constexpr double kTargetRatio = 1.5;
const char* kPage = "<!doctype html><html><body style=\"background:transparent\"></body></html>";

// The bare program: one thread, XQueryPointer on the root every 16 ms.
int bare_query_pointer() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Window root = DefaultRootWindow(display);
    for (;;) {
        Window root_return, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(display, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

std::set<std::string> own_threads() {
    std::set<std::string> tids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) tids.insert(entry.path().filename().string());
    return tids;
}

// Nanoseconds on a CPU, from a schedstat file; -1 when it cannot be read.
double schedstat_ns(const fs::path& path) {
    std::ifstream in(path);
    double ns = -1;
    in >> ns;
    return in ? ns : -1;
}

// The process's CPU time in ns, all its threads, ended ones included.
double process_ns() {
    timespec used{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return -1;
    return used.tv_sec * 1e9 + double(used.tv_nsec);
}

void turn_for(std::chrono::milliseconds span) {
    bool done = false;
    g_timeout_add_full(G_PRIORITY_DEFAULT, guint(span.count()),
                       [](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
                       &done, nullptr);
    while (!done) g_main_context_iteration(nullptr, TRUE);
}

void BM_IdleSamplerCpu_IslandsPublishedPointerParked(benchmark::State& state) {
    const char* seconds_text = std::getenv("WYND_BENCH_SECONDS");
    const int seconds = seconds_text ? std::atoi(seconds_text) : 60;
    auto made = gtk::GtkDesktop::create();
    if (!made) return state.SkipWithError(made.error().c_str());
    auto built = shell::Builder()
                     .assets([](std::string_view) { return shell::Asset{"text/html", kPage, {}}; })
                     .build(std::move(*made));
    if (!built) return state.SkipWithError(built.error().c_str());
    shell::App application = std::move(*built);
    auto app = application.handle();
    app.manage<islands::Islands>();
    if (auto installed = displays::install(app, ""); !installed) return state.SkipWithError(installed.error().c_str());
    turn_for(std::chrono::milliseconds(1500));  // the overlay's page loads
    std::vector<islands::IslandPublication> regions(2);
    regions[0].id = "upper";
    regions[0].bounds = {100, 100, 200, 50};
    regions[1].id = "lower";
    regions[1].bounds = {400, 300, 150, 60};
    if (auto published = islands::publish(app, "overlay", regions, std::nullopt); !published)
        return state.SkipWithError(published.error().c_str());

    // The pointer rests at the far corner, away from both islands.
    Display* display = XOpenDisplay(nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, width - 5, height - 5);
    XSync(display, False);

    // The sampler's thread is the one that `start` adds (the loop is not
    // turned in between, so no other part of the process starts one).
    const auto before = own_threads();
    islands::start(app);
    const auto after = own_threads();
    if (!islands::SAMPLING.load()) return state.SkipWithError("the sampler did not start");
    std::string sampler_tid;
    for (const auto& tid : after)
        if (!before.contains(tid)) {
            if (!sampler_tid.empty()) return state.SkipWithError("more than one new thread: the sampler is not known");
            sampler_tid = tid;
        }
    if (sampler_tid.empty()) return state.SkipWithError("no sampler thread");
    turn_for(std::chrono::milliseconds(1000));
    const fs::path sampler_stat = fs::path("/proc/self/task") / sampler_tid / "schedstat";

    base::SpawnOptions options;
    options.program = fs::read_symlink("/proc/self/exe");
    options.args = {"--bare-query-pointer"};
    auto bare = base::spawn(options);
    if (!bare) return state.SkipWithError(bare.error().c_str());
    const fs::path bare_stat = fs::path("/proc") / std::to_string(bare->pid()) / "schedstat";
    turn_for(std::chrono::milliseconds(500));  // the bare program has connected

    // Each thread's time on a CPU by id, to tell where the rest goes.
    auto per_thread = [] {
        std::map<std::string, double> ns;
        for (const auto& tid : own_threads()) ns[tid] = schedstat_ns(fs::path("/proc/self/task") / tid / "schedstat");
        return ns;
    };
    for (auto _ : state) {
        const auto threads0 = per_thread();
        const double process0 = process_ns(), sampler0 = schedstat_ns(sampler_stat),
                     bare0 = schedstat_ns(bare_stat);
        const auto began = std::chrono::steady_clock::now();
        turn_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double process = process_ns() - process0, sampler = schedstat_ns(sampler_stat) - sampler0,
                     theirs = schedstat_ns(bare_stat) - bare0;
        state.SetIterationTime(wall);
        // The busiest threads besides the sampler, on standard error.
        std::vector<std::pair<double, std::string>> busiest;
        for (const auto& [tid, ns] : per_thread()) {
            auto was = threads0.find(tid);
            if (tid == sampler_tid || was == threads0.end()) continue;
            std::ifstream comm(fs::path("/proc/self/task") / tid / "comm");
            std::string name;
            std::getline(comm, name);
            busiest.emplace_back((ns - was->second) / 1e6, tid + " " + name);
        }
        std::sort(busiest.rbegin(), busiest.rend());
        for (std::size_t i = 0; i < busiest.size() && i < 5; ++i)
            std::fprintf(stderr, "thread %s: %.1f ms\n", busiest[i].second.c_str(), busiest[i].first);
        const double others_pct = 100 * (process - sampler) / 1e9 / wall, ratio = sampler / theirs;
        state.counters["process_pct"] = 100 * process / 1e9 / wall;
        state.counters["others_pct"] = others_pct;
        state.counters["target_others_pct_max"] = kTargetOthersPct;
        state.counters["sampler_ms"] = sampler / 1e6;
        state.counters["bare_ms"] = theirs / 1e6;
        // The bare program's share of a core: the floor of any 16 ms pointer
        // poll on this machine.
        state.counters["bare_pct"] = 100 * theirs / 1e9 / wall;
        state.counters["ratio"] = ratio;
        state.counters["target_ratio_max"] = kTargetRatio;
        std::ostringstream label;
        label << "process minus sampler " << (others_pct <= kTargetOthersPct ? "met" : "MISSED") << ", sampler/bare "
              << (ratio <= kTargetRatio ? "met" : "MISSED");
        state.SetLabel(label.str());
    }
    (void)bare->kill(SIGTERM);
    (void)bare->wait();
    islands::stop_sampler();
    displays::macos::stop();
    XCloseDisplay(display);
}
BENCHMARK(BM_IdleSamplerCpu_IslandsPublishedPointerParked)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-query-pointer") == 0) return bare_query_pointer();
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_gtk_island_sampler_cpu needs an X display (run it under xvfb-run).\n", stderr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#else
int main() { return 0; }
#endif
