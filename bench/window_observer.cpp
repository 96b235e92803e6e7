// The window observer's idle cycle over 256 windows of 32 processes, after
// the list is read: one observation pass, its acceptance on the source and
// the comparison with the windows last sent (nothing changed, nothing
// sent); against writing that cycle's geometry line once, in the same run.
// Target: the idle cycle at most 1x the line's writing.

#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "app_windows/observe.hpp"
#include "app_windows/observer.hpp"
#include "app_windows/source.hpp"
#include "app_windows/titled_apps.hpp"
#include "backends/headless/headless.hpp"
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

void BM_IdleCycle(benchmark::State& state) {
    auto& d = desk();
    auto source = app_windows::Source::make();
    auto last = source->accept(app_windows::observe::windows(*d.app, d.rows, std::uint32_t(::getpid()))).value();
    for (auto _ : state) {
        auto windows =
            source->accept(app_windows::observe::windows(*d.app, d.rows, std::uint32_t(::getpid()))).value();
        app_windows::filter_titles(windows);
        benchmark::DoNotOptimize(windows == last);
    }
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

}  // namespace

BENCHMARK_MAIN();
