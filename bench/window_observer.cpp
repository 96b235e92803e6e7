// The window observer's idle cycle over 256 windows of 32 processes, after
// the list is read: one observation pass, its acceptance on the source and
// the comparison with the windows last sent (nothing changed, nothing
// sent); against writing that cycle's geometry line once, in the same run.
// Target: the idle cycle at most 1x the line's writing (IdleCycleAgainstLine
// takes turns between the two and reports the ratio of the medians).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/app_windows/source.hpp"
#include "observation/app_windows/titled_apps.hpp"
#include "shell/app.hpp"

namespace {

using namespace wynd;

struct Desk {
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;
    std::vector<window_list::Row> rows;

    Desk() {
        auto made = std::make_unique<headless::HeadlessDesktop>();
        auto* desktop = made.get();
        auto built = shell::Builder().build(std::move(made));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
        for (std::uint32_t pid = 1000; pid < 1032; ++pid) {
            headless::HeadlessProcess p;
            p.pid = pid;
            p.start = platform::ProcessStart{1700000000, pid};
            p.application.bundle_identifier = "com.example.app" + std::to_string(pid);
            desktop->processes().set(std::move(p));
        }
        app_windows::set_displays({{"1", {0, 0, 1920, 1080}}, {"2", {1920, 0, 2560, 1440}}});
        for (std::uint32_t n = 0; n < 256; ++n)
            rows.push_back({.number = 100 + n, .owner_pid = 1000 + n % 32, .layer = 0, .owner_name = "Owner",
                            .name = "A window title of some length " + std::to_string(n),
                            .bounds = {double(n * 13 % 3000), double(n * 7 % 1000), 640, 480}});
    }
};

Desk& desk() {
    static Desk instance;
    return instance;
}

// One idle cycle after the list: the pass, its acceptance, the titles'
// filter and the comparison with what was last sent.
bool idle_cycle(Desk& d, app_windows::Source& source, const std::vector<app_windows::ObservedWindow>& last) {
    auto windows = source.accept(app_windows::observe::windows(*d.app, d.rows, std::uint32_t(::getpid()))).value();
    app_windows::filter_titles(windows);
    return windows == last;
}

void BM_IdleCycle(benchmark::State& state) {
    auto& d = desk();
    auto source = app_windows::Source::make();
    auto last = source->accept(app_windows::observe::windows(*d.app, d.rows, std::uint32_t(::getpid()))).value();
    for (auto _ : state) benchmark::DoNotOptimize(idle_cycle(d, *source, last));
}
BENCHMARK(BM_IdleCycle);

void BM_WriteLine(benchmark::State& state) {
    auto& d = desk();
    auto source = app_windows::Source::make();
    auto windows = source->accept(app_windows::observe::windows(*d.app, d.rows, std::uint32_t(::getpid()))).value();
    for (auto _ : state) {
        auto line = app_windows::geometry_line(*source, 1, std::chrono::system_clock::now(), {}, windows);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_WriteLine);

void BM_IdleCycleAgainstLine(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& d = desk();
    auto source = app_windows::Source::make();
    auto last = source->accept(app_windows::observe::windows(*d.app, d.rows, std::uint32_t(::getpid()))).value();
    std::vector<double> idle, line;
    for (auto _ : state) {
        auto began = Clock::now();
        if (!idle_cycle(d, *source, last)) {
            state.SkipWithError("The idle cycle saw a change.");
            return;
        }
        idle.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
        began = Clock::now();
        auto written = app_windows::geometry_line(*source, 1, std::chrono::system_clock::now(), {}, last);
        benchmark::DoNotOptimize(written);
        line.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double idle_us = median(idle), line_us = median(line), ratio = idle_us / line_us;
    state.counters["idle_cycle_us"] = idle_us;
    state.counters["line_us"] = line_us;
    state.counters["ratio"] = ratio;
    state.SetLabel(std::string("medians; target: idle_cycle_us <= 1 x line_us") + (ratio <= 1.0 ? " (met)" : " (missed)"));
}
BENCHMARK(BM_IdleCycleAgainstLine)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
