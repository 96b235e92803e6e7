// The window list of the GTK desktop on a real X display, against bare XCB
// doing the same work in the same run. Run it under Xvfb with a session bus:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build/bench_gtk_window_list
//
// (a build of the default type, RelWithDebInfo, with -DWYND_BENCH=ON; the
// Quick type's light optimisation is not for measuring).
//
// The benchmark holds 256 mapped top-level windows of its own (a class, a
// title each) on the display for both parts.
//
// ListAgainstBareXcb: `window_list::list` of the 256 windows on an
// application of the GTK desktop, against the bare lister of
// support/bare_xcb_list.hpp (the same requests, all sent before any reply is
// read, the replies kept in a plain struct), taking turns. Target: the
// median listing at most 1.3x the bare one's (counter ratio).
//
// StillWindowsProcess: the whole desktop (the build's wynd-desktop in a
// scratch bundle, with the runtime stand-in recording what it receives) for
// 10 s once its first geometry line arrived, against the bare program
// bench_gtk_bare_window_list (built beside this one) listing every 100 ms in
// the same 10 s, beside it, so both run under the same load. Targets:
// exactly one geometry line in the desktop's whole run, and its window
// observer thread's CPU time in those 10 s (the thread named "wynd-windows",
// from /proc/<pid>/task/<tid>/stat) at most 1.5x the bare program's for its
// 10 s (counter cpu_ratio; clock ticks of 10 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/bare_xcb_list.hpp"
#include "support/measure.hpp"
#include "support/scratch_bundle.hpp"

#if defined(WYND_HAVE_GTK)
#include "backends/gtk/gtk_desktop.hpp"
#include "observation/window_list/window_list.hpp"
#include "shell/app.hpp"

namespace {

using namespace wynd;
using wynd::bench::median;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWindows = 256;
constexpr double kListRatio = 1.3;
constexpr double kCpuRatio = 1.5;
constexpr auto kStill = std::chrono::seconds(10);

// The benchmark's windows, made once and kept while the program runs.
bench::BareXcbList& helper_windows() {
    static auto* windows = [] {
        auto* made = new bench::BareXcbList();
        if (made->ok()) made->make_windows(kWindows);
        return made;
    }();
    return *windows;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ListAgainstBareXcb(benchmark::State& state) {
    if (!helper_windows().ok()) {
        state.SkipWithError("No X display with X-Resource (run under xvfb-run).");
        return;
    }
    auto made = gtk::GtkDesktop::create();
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    auto built = shell::Builder().build(std::move(*made));
    if (!built) {
        state.SkipWithError(built.error().c_str());
        return;
    }
    shell::App application = std::move(*built);
    const shell::AppHandle app = application.handle();
    bench::BareXcbList bare;

    // Both see the same windows in the same order.
    auto rows = window_list::list(app);
    const auto plain = bare.list();
    std::size_t helpers = 0;
    bool same = rows && rows->size() == plain.size();
    for (std::size_t i = 0; same && i < plain.size(); ++i) {
        same = (*rows)[i].number == plain[i].number && (*rows)[i].name == plain[i].name &&
               (*rows)[i].owner_pid == plain[i].pid;
        helpers += plain[i].owner == "Helper";
    }
    if (!same || helpers != std::size_t(kWindows)) {
        state.SkipWithError("The two listings differ, or the helper windows are not all listed.");
        return;
    }

    std::vector<double> ours, theirs;
    for (auto _ : state) {
        auto began = Clock::now();
        rows = window_list::list(app);
        const double one = ms(Clock::now() - began);
        benchmark::DoNotOptimize(rows);
        began = Clock::now();
        auto listed = bare.list();
        const double other = ms(Clock::now() - began);
        benchmark::DoNotOptimize(listed);
        ours.push_back(one);
        theirs.push_back(other);
        state.SetIterationTime(one / 1000);
    }
    const double ours_ms = median(ours), bare_ms = median(theirs), ratio = ours_ms / bare_ms;
    state.counters["list_ms"] = ours_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["windows"] = double(rows ? rows->size() : 0);
    state.counters["ratio"] = ratio;
    state.counters["target_ratio_max"] = kListRatio;
    std::ostringstream label;
    label << "medians; target: list_ms <= " << kListRatio << " x bare_ms" << (ratio <= kListRatio ? " (met)" : " (missed)");
    state.SetLabel(label.str());
}
BENCHMARK(BM_ListAgainstBareXcb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// ---- the whole process ------------------------------------------------------------

// The geometry lines the stand-in recorded so far.
int geometry_lines(const fs::path& record) {
    std::ifstream in(record);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(R"("type":"geometry")") != std::string::npos) ++count;
    return count;
}

// The thread of `pid` named `name`; 0 when there is none.
pid_t thread_named(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        if (comm == name) return pid_t(std::stol(task.path().filename().string()));
    }
    return 0;
}

void end(base::Child& child) {
    (void)child.kill(SIGTERM);
    if (!child.wait_for(std::chrono::seconds(10)).value_or(std::nullopt)) {
        (void)child.kill(SIGKILL);
        (void)child.wait();
    }
}

struct BareRun {
    long listings = -1, ticks = -1, windows = -1;
};

// The bare program listing for the 10 s, started now.
std::optional<base::Child> start_bare(const fs::path& program) {
    base::SpawnOptions options;
    options.program = program;
    options.args = {std::to_string(std::chrono::duration<double>(kStill).count())};
    options.stdout_mode = base::Stdio::pipe;
    auto child = base::spawn(options);
    if (!child) return std::nullopt;
    return std::move(*child);
}

BareRun bare_result(base::Child& child) {
    BareRun out;
    std::istringstream in(bench::read_line(child.stdout_pipe.get()));
    in >> out.listings >> out.ticks >> out.windows;
    (void)child.wait();
    return out;
}

struct DesktopRun {
    int lines = -1;     // geometry lines in the whole run
    long ticks = -1;    // observer thread CPU in the 10 s
    int windows = -1;   // windows in the first line
    BareRun bare;       // the bare program's run beside it
    std::string error;
};

// The desktop until 10 s after its first geometry line, with the bare
// program listing beside it in those 10 s, so both see the same load.
DesktopRun run_desktop(const bench::ScratchBundle& scratch, int run, const fs::path& bare_program) {
    DesktopRun out;
    const fs::path folder = scratch.root / ("run-" + std::to_string(run));
    auto env = bench::ScratchBundle::with_folders(folder);
    const fs::path record = folder / "received.log";
    env["WYND_PLATFORM"] = "gtk";
    env["WYND_STANDIN_RECORD"] = record.string();
    base::SpawnOptions options;
    options.program = scratch.desktop();
    options.env = std::move(env);
    options.stdout_mode = base::Stdio::null;
    options.stderr_mode = std::getenv("WYND_BENCH_TRACE") ? base::Stdio::inherit : base::Stdio::null;
    auto child = base::spawn(options);
    if (!child) {
        out.error = "The desktop did not start.";
        return out;
    }
    const auto began = Clock::now();
    while (geometry_lines(record) == 0 && Clock::now() - began < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t observer = thread_named(child->pid(), "wynd-windows");
    if (geometry_lines(record) == 0 || observer == 0) {
        out.error = "No geometry line, or no observer thread, within 60 s.";
        end(*child);
        return out;
    }
    {
        std::ifstream in(record);
        for (std::string line; std::getline(in, line) && out.windows < 0;) {
            auto value = nlohmann::json::parse(line, nullptr, false);
            if (value.is_object() && value.value("type", "") == "geometry")
                out.windows = int(value["geometry"]["windows"].size());
        }
    }
    auto bare = start_bare(bare_program);
    const long before = bench::thread_cpu_ticks(child->pid(), observer);
    std::this_thread::sleep_for(kStill);
    const long after = bench::thread_cpu_ticks(child->pid(), observer);
    if (bare) out.bare = bare_result(*bare);
    out.lines = geometry_lines(record);
    out.ticks = before < 0 || after < 0 ? -1 : after - before;
    end(*child);
    return out;
}

void BM_StillWindowsProcess(benchmark::State& state) {
    if (!helper_windows().ok()) {
        state.SkipWithError("No X display with X-Resource (run under xvfb-run).");
        return;
    }
    const fs::path bare = fs::path(WYND_BUNDLE_DIR).parent_path() / "bench_gtk_bare_window_list";
    if (!fs::exists(bare)) {
        state.SkipWithError("bench_gtk_bare_window_list is not built beside this program.");
        return;
    }
    bench::ScratchBundle scratch;
    std::vector<double> ours, theirs;
    int most_lines = 0, fewest_lines = 1 << 30;
    int run = 0;
    for (auto _ : state) {
        const auto desktop = run_desktop(scratch, run++, bare);
        if (!desktop.error.empty() || desktop.ticks < 0) {
            state.SkipWithError(desktop.error.empty() ? "The observer's CPU time was unreadable." : desktop.error.c_str());
            return;
        }
        const auto& plain = desktop.bare;
        if (desktop.windows != kWindows) {
            state.SkipWithError("The desktop's first geometry line does not list the helper windows.");
            return;
        }
        if (plain.ticks < 0 || plain.windows < kWindows) {
            state.SkipWithError("The bare program failed or did not list the helper windows.");
            return;
        }
        if (std::getenv("WYND_BENCH_TRACE"))
            std::fprintf(stderr, "desktop: %d lines, %ld ticks; bare: %ld listings, %ld ticks, %ld windows\n",
                         desktop.lines, desktop.ticks, plain.listings, plain.ticks, plain.windows);
        most_lines = std::max(most_lines, desktop.lines);
        fewest_lines = std::min(fewest_lines, desktop.lines);
        ours.push_back(double(desktop.ticks));
        theirs.push_back(double(plain.ticks));
        state.SetIterationTime(std::chrono::duration<double>(kStill).count());
    }
    const double tick_ms = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    const double ours_ms = median(ours) * tick_ms, bare_ms = median(theirs) * tick_ms;
    const double ratio = bare_ms > 0 ? ours_ms / bare_ms : (ours_ms > 0 ? 1e9 : 1);
    state.counters["observer_cpu_ms"] = ours_ms;
    state.counters["bare_cpu_ms"] = bare_ms;
    state.counters["cpu_ratio"] = ratio;
    state.counters["target_cpu_ratio_max"] = kCpuRatio;
    state.counters["geometry_lines_min"] = fewest_lines;
    state.counters["geometry_lines_max"] = most_lines;
    const bool met = ratio <= kCpuRatio && fewest_lines == 1 && most_lines == 1;
    std::ostringstream label;
    label << "medians over 10 s; target: one geometry line, observer_cpu_ms <= " << kCpuRatio << " x bare_cpu_ms"
          << (met ? " (met)" : " (missed)");
    state.SetLabel(label.str());
}
BENCHMARK(BM_StillWindowsProcess)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
#endif

int main(int argc, char** argv) {
#if !defined(WYND_HAVE_GTK)
    std::fputs("bench_gtk_window_list needs the GTK desktop, which this build lacks.\n", stderr);
    return 0;
#endif
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_gtk_window_list needs an X display (run it under xvfb-run).\n", stderr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
