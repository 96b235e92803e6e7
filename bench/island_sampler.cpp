// The pointer sampler's idle tick, as its thread runs it every 16 ms while
// nothing is near: the application taken from its weak handle, the remote
// interface check (`skin::current`), one read of the sampler's pointer
// source and `islands::idle`, with 128 islands on two frames (64 on
// `overlay` on the first display, 64 on `main` on the second) and the
// pointer parked far from all of them, on the headless desktop.
//
// Targets, over 100,000 ticks: no allocation (every `operator new` of the
// process is counted) and no task posted to the main thread. The time per
// tick is reported (ns).
//
// Counters: allocations and posts over the run, ns_per_tick; the label says
// whether both targets were met.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "backends/headless/headless.hpp"
#include "interface/skin/preference.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "shell/app.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

}  // namespace

// Every allocation of the process passes here; only those made while a
// measured stretch runs are counted.
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using wynd::islands::Bounds;

constexpr int kTicks = 100'000;

wynd::platform::Screen screen(std::uint32_t number, wynd::platform::SystemRect frame) {
    wynd::platform::Screen s;
    s.number = number;
    s.frame = s.visible_frame = frame;
    return s;
}

void BM_IdleSamplerTick_128IslandsOnTwoFrames(benchmark::State& state) {
    auto made = std::make_unique<wynd::headless::HeadlessDesktop>();
    auto* desktop = made.get();
    auto built = wynd::shell::Builder().build(std::move(made));
    if (!built) return state.SkipWithError(built.error().c_str());
    wynd::shell::App application = std::move(*built);
    auto handle = application.handle();
    desktop->screens().set({screen(1, {0, 0, 1920, 1080}), screen(2, {1920, 0, 1920, 1080})});
    handle.manage<wynd::islands::Islands>();
    handle.manage<wynd::skin::Experimental>(std::filesystem::path("/nonexistent/experimental-ui.json"),
                                            wynd::skin::State{}, "", std::nullopt);
    {
        auto held = handle.state<wynd::islands::Islands>().lock();
        wynd::islands::Host& host = **held;
        host.displays = {{"1", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
                         {"2", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}}};
        host.frames = {{"overlay", "1"}, {"main", "2"}};
        // Islands of 120 x 40 in rows along the top of each display.
        for (int i = 0; i < 128; ++i) {
            const bool second = i >= 64;
            const int k = i % 64;
            const std::string id = "island-" + std::to_string(i);
            const Bounds bounds{(second ? 1920.0 : 0.0) + (k % 8) * 200.0 + 20, (k / 8) * 50.0 + 10, 120, 40};
            host.hits[second ? "main" : "overlay"][id] = std::nullopt;
            host.placements[id] = {id, bounds, second ? "2" : "1"};
        }
        host.flip = 1080;  // the primary display's top, as the first read learns it
    }
    // Parked at the bottom right of the second display: 500 points below the
    // lowest island's margin.
    desktop->pointer().set({3800, 20, 0});
    auto source = handle.facilities().pointer.open_sampler();
    if (!source) return state.SkipWithError(source.error().c_str());
    const std::weak_ptr<wynd::shell::AppCore> weak = handle.core();

    std::size_t ticks = 0, idle_ticks = 0;
    const auto posts_before = desktop->posts();
    allocations.store(0);
    counting.store(true);
    for (auto _ : state) {
        // The sampler loop's body after its sleep.
        auto core = weak.lock();
        const wynd::shell::AppHandle app(std::move(core));
        if (wynd::skin::current(app)) continue;
        auto raw = (*source)->read();
        if (!raw) continue;
        idle_ticks += wynd::islands::idle(app, wynd::islands::Sample{raw->x, raw->y, raw->buttons});
        ++ticks;
    }
    counting.store(false);
    const auto posts = desktop->posts() - posts_before;
    const auto allocated = allocations.load();
    state.counters["allocations"] = static_cast<double>(allocated);
    state.counters["posts"] = static_cast<double>(posts);
    state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
    if (idle_ticks != ticks) return state.SkipWithError("a tick found the pointer near an island");
    state.SetLabel(allocated == 0 && posts == 0 ? "targets met: 0 allocations, 0 posts"
                                                : "TARGET MISSED: allocations or posts in idle ticks");
}

BENCHMARK(BM_IdleSamplerTick_128IslandsOnTwoFrames)->Iterations(kTicks)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
