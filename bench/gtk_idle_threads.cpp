// Whole desktop on a real X display (run under xvfb-run and
// dbus-run-session): the build's wynd-desktop started from a scratch bundle
// with the runtime stand-in, left to settle for 10 s after its runtime is
// ready (WYND_BENCH_SETTLE_SECONDS to change), the pointer parked at the
// screen's far corner, then left alone for 60 s (WYND_BENCH_SECONDS to
// change).
//
// CPU time is read from /proc/<pid>/task/<tid>/schedstat (ns on a CPU) at
// the start and at the end of the span; the whole process's from its CPU
// clock, so threads that ended meanwhile still count. The island pointer
// sampler (the thread named wynd-islands) polls the pointer every 16 ms by
// design and is reported apart. Target: all the other threads together at
// most 0.15% of one core.
//
// Counters: others_pct (and target_others_pct_max), sampler_pct,
// process_pct; the label says whether the target was met. Every thread's
// time over the span is printed on standard error, busiest first.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(WYND_HAVE_GTK)
#include "base/process.hpp"
#include "support/scratch_bundle.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Scratch = wynd::bench::ScratchBundle;

constexpr double kTargetOthersPct = 0.15;
constexpr const char* kSamplerName = "wynd-islands";

int seconds_from(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct ThreadTime {
    std::string name;
    double ns = 0;
};

// Each thread of `pid` by id: its name and its time on a CPU so far.
std::map<std::string, ThreadTime> threads_of(pid_t pid) {
    std::map<std::string, ThreadTime> out;
    std::error_code error;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (const auto& entry : fs::directory_iterator(tasks, error)) {
        std::istringstream schedstat(read_text(entry.path() / "schedstat"));
        ThreadTime time;
        if (!(schedstat >> time.ns)) continue;  // ended meanwhile
        std::string name = read_text(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        time.name = std::move(name);
        out[entry.path().filename().string()] = std::move(time);
    }
    return out;
}

// The process's CPU time in ns, all its threads, ended ones included; -1
// when it cannot be read.
double process_ns(pid_t pid) {
    clockid_t clock;
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
    return used.tv_sec * 1e9 + double(used.tv_nsec);
}

void park_pointer() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const int screen = DefaultScreen(display);
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, screen) - 5,
                 DisplayHeight(display, screen) - 5);
    XSync(display, False);
    XCloseDisplay(display);
}

void BM_IdleThreads_DesktopSettledPointerParked(benchmark::State& state) {
    const int seconds = seconds_from("WYND_BENCH_SECONDS", 60);
    const int settle = seconds_from("WYND_BENCH_SETTLE_SECONDS", 10);
    Scratch scratch;
    auto env = Scratch::with_folders(scratch.root);
    for (const char* sub : {"state", "runtime"}) fs::create_directories(scratch.root / sub);
    fs::permissions(scratch.root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env["XDG_STATE_HOME"] = (scratch.root / "state").string();
    env["XDG_RUNTIME_DIR"] = (scratch.root / "runtime").string();
    env.erase("WYND_PLATFORM");
    env.erase("WAYLAND_DISPLAY");
    const fs::path log = scratch.root / "desktop.log";
    FILE* log_file = std::fopen(log.c_str(), "w");
    if (!log_file) return state.SkipWithError("the desktop's log could not be made");
    wynd::base::SpawnOptions options;
    options.program = scratch.desktop();
    options.env = env;
    options.cwd = scratch.root / "home";
    options.stderr_fd = ::fileno(log_file);
    auto child = wynd::base::spawn(options);
    std::fclose(log_file);
    if (!child) return state.SkipWithError(child.error().c_str());
    const pid_t pid = child->pid();
    auto end_child = [&] {
        (void)child->kill(SIGTERM);
        if (!child->wait_for(std::chrono::seconds(10)).value_or(std::nullopt)) {
            (void)child->kill(SIGKILL);
            (void)child->wait();
        }
    };

    bool ready = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(60); !ready && Clock::now() < deadline;) {
        if (child->try_wait().value_or(std::nullopt).has_value()) break;
        ready = read_text(log).find("[wynd:boot] sidecar_ready") != std::string::npos;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready) {
        std::fprintf(stderr, "%s", read_text(log).c_str());
        end_child();
        return state.SkipWithError("the desktop's runtime did not become ready");
    }
    park_pointer();
    std::this_thread::sleep_for(std::chrono::seconds(settle));

    for (auto _ : state) {
        const auto threads0 = threads_of(pid);
        const double process0 = process_ns(pid);
        const auto began = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const auto threads1 = threads_of(pid);
        const double process = process_ns(pid) - process0;
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        state.SetIterationTime(wall);
        if (process0 < 0 || process < 0) {
            end_child();
            return state.SkipWithError("the desktop's CPU time could not be read");
        }

        double sampler = 0;
        std::vector<std::pair<double, std::string>> spent;
        for (const auto& [tid, now] : threads1) {
            const auto was = threads0.find(tid);
            const double ns = now.ns - (was == threads0.end() ? 0 : was->second.ns);
            if (now.name == kSamplerName) sampler += ns;
            spent.emplace_back(ns, tid + " " + now.name + (tid == std::to_string(pid) ? " (main)" : "") +
                                       (was == threads0.end() ? " (new)" : ""));
        }
        std::sort(spent.rbegin(), spent.rend());
        for (const auto& [ns, thread] : spent)
            std::fprintf(stderr, "thread %s: %.2f ms (%.3f%%)\n", thread.c_str(), ns / 1e6, 100 * ns / 1e9 / wall);

        const double others_pct = 100 * (process - sampler) / 1e9 / wall;
        state.counters["others_pct"] = others_pct;
        state.counters["target_others_pct_max"] = kTargetOthersPct;
        state.counters["sampler_pct"] = 100 * sampler / 1e9 / wall;
        state.counters["process_pct"] = 100 * process / 1e9 / wall;
        std::ostringstream label;
        label << "threads but the sampler " << (others_pct <= kTargetOthersPct ? "met" : "MISSED");
        state.SetLabel(label.str());
    }
    end_child();
}
BENCHMARK(BM_IdleThreads_DesktopSettledPointerParked)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_gtk_idle_threads needs an X display (run it under xvfb-run).\n", stderr);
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
