// Whole process: time from exec of the desktop to its `sidecar_ready` boot
// phase on the headless desktop, against the runtime stand-in's own time from
// exec to its ready line, measured in the same run. Target: the desktop adds
// at most 20 ms (reported as the counter added_ms beside target_added_ms; the
// label says whether it was met).
//
// The desktop is the build's wynd-desktop hard-linked into a scratch bundle
// beside the build's runtime, so its folders are the bench's own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/process.hpp"
#include "support/scratch_bundle.hpp"

namespace {

constexpr double kTargetAddedMs = 20;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wynd::bench::read_line;
using Scratch = wynd::bench::ScratchBundle;




// The desktop: exec to its sidecar_ready line on standard error.
double desktop_ms(const Scratch& scratch) {
    auto env = Scratch::with_folders(scratch.root);
    env["WYND_PLATFORM"] = "headless";
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    wynd::base::SpawnOptions options;
    options.program = scratch.desktop();
    options.env = env;
    options.stderr_mode = wynd::base::Stdio::pipe;
    const auto began = Clock::now();
    auto child = wynd::base::spawn(options);
    if (!child) return -1;
    double ms = -1;
    for (;;) {
        const std::string line = read_line(child->stderr_pipe.get());
        if (line.empty()) {
            if (child->try_wait().value_or(std::nullopt).has_value()) break;  // ended before ready
            continue;
        }
        if (line.find("[wynd:boot] sidecar_ready") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            break;
        }
        if (line.find("sidecar_failed") != std::string::npos) break;
    }
    (void)child->kill(SIGTERM);
    if (!child->wait_for(std::chrono::seconds(10)).value_or(std::nullopt)) {
        (void)child->kill(SIGKILL);
        (void)child->wait();
    }
    return ms;
}

void BM_ExecToSidecarReady(benchmark::State& state) {
    Scratch scratch;
    std::vector<double> desktop, standin, added;
    for (auto _ : state) {
        const double alone = wynd::bench::standin_ready_ms(scratch);
        const double whole = desktop_ms(scratch);
        if (alone < 0 || whole < 0) {
            state.SkipWithError("a process did not become ready");
            return;
        }
        standin.push_back(alone);
        desktop.push_back(whole);
        added.push_back(whole - alone);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    const double added_ms = median(added);
    state.counters["desktop_ms"] = median(desktop);
    state.counters["standin_ms"] = median(standin);
    state.counters["added_ms"] = added_ms;
    state.counters["target_added_ms"] = kTargetAddedMs;
    std::ostringstream label;
    label << "medians; target: added_ms <= " << kTargetAddedMs << (added_ms <= kTargetAddedMs ? " (met)" : " (missed)");
    state.SetLabel(label.str());
}
BENCHMARK(BM_ExecToSidecarReady)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
