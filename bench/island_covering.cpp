// The input cover of one frame with 2,048 input rectangles (128 islands of
// 16 hit rectangles each, and 2,048 rectangles with distinct edges), against
// an anchor measured in the same run: a plain union-area sweep of the same
// input (per band, the spanning x ranges sorted, merged and summed). Target:
// the cover at most 2x the anchor.
//
// Then one whole shape update of such a frame on the headless desktop
// (Host::input_regions and islands::platform::apply). Target: under one
// sampler period, 16 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "backends/headless/headless.hpp"
#include "overlay/islands/platform.hpp"
#include "shell/app.hpp"

namespace {

using wynd::islands::Bounds;

// 128 islands of 240 x 160 in a 16 x 8 grid with gaps, each with 16 hit
// rectangles on a 4 x 4 grid that overlap their neighbours a little.
std::vector<Bounds> islands_with_hits() {
    std::vector<Bounds> out;
    for (int i = 0; i < 128; ++i) {
        const double ix = (i % 16) * 250.0, iy = (i / 16) * 170.0;
        for (int h = 0; h < 16; ++h) out.push_back({ix + (h % 4) * 60.0, iy + (h / 4) * 40.0, 64, 44});
    }
    return out;
}

std::vector<Bounds> distinct_edges() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> at(0, 3000), size(5, 200);
    std::vector<Bounds> out;
    for (int i = 0; i < 2048; ++i) out.push_back({at(random), at(random), size(random), size(random)});
    return out;
}

double union_area(const std::vector<Bounds>& rects) {
    std::vector<double> ys;
    for (const auto& r : rects) {
        ys.push_back(r.y);
        ys.push_back(r.y + r.height);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    double area = 0;
    std::vector<std::pair<double, double>> spans;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        spans.clear();
        for (const auto& r : rects)
            if (r.y <= ys[j] && r.y + r.height >= ys[j + 1]) spans.emplace_back(r.x, r.x + r.width);
        std::sort(spans.begin(), spans.end());
        double length = 0, left = 0, right = 0;
        bool open = false;
        for (const auto& [a, b] : spans) {
            if (open && a <= right) {
                right = std::max(right, b);
                continue;
            }
            if (open) length += right - left;
            open = true;
            left = a;
            right = b;
        }
        if (open) length += right - left;
        area += length * (ys[j + 1] - ys[j]);
    }
    return area;
}

void BM_InputCovering_IslandHits(benchmark::State& state) {
    const auto rects = islands_with_hits();
    for (auto _ : state) benchmark::DoNotOptimize(wynd::islands::geometry::input_covering(rects));
}
void BM_UnionAreaAnchor_IslandHits(benchmark::State& state) {
    const auto rects = islands_with_hits();
    for (auto _ : state) benchmark::DoNotOptimize(union_area(rects));
}
void BM_InputCovering_DistinctEdges(benchmark::State& state) {
    const auto rects = distinct_edges();
    for (auto _ : state) benchmark::DoNotOptimize(wynd::islands::geometry::input_covering(rects));
}
void BM_UnionAreaAnchor_DistinctEdges(benchmark::State& state) {
    const auto rects = distinct_edges();
    for (auto _ : state) benchmark::DoNotOptimize(union_area(rects));
}

void BM_ShapeUpdate_OneFrame2048Rectangles(benchmark::State& state) {
    auto made = std::make_unique<wynd::headless::HeadlessDesktop>();
    auto* desktop = made.get();
    auto app = wynd::shell::Builder().build(std::move(made));
    auto handle = app->handle();
    wynd::platform::Screen screen;
    screen.number = 1;
    screen.frame = screen.visible_frame = {0, 0, 4000, 1400};
    desktop->screens().set({screen});
    wynd::shell::WindowConfig config;
    config.label = "overlay";
    config.url = "wynd-page://localhost/overlay.html";
    (void)handle.create_window(config);

    wynd::islands::Host host;
    host.displays = {{"1", {0, 0, 4000, 1400}, {0, 0, 4000, 1400}}};
    host.frames = {{"overlay", "1"}};
    for (int i = 0; i < 128; ++i) {
        const std::string id = "island-" + std::to_string(i);
        const Bounds bounds{(i % 16) * 250.0, (i / 16) * 170.0, 240, 160};
        std::vector<Bounds> hit;
        for (int h = 0; h < 16; ++h) hit.push_back({(h % 4) * 60.0, (h / 4) * 40.0, 64, 44});
        host.hits["overlay"][id] = hit;
        host.placements[id] = {id, bounds, "1"};
    }
    for (auto _ : state) {
        auto applied = wynd::islands::platform::apply(handle, host);
        if (!applied) state.SkipWithError(applied.error().c_str());
    }
}

BENCHMARK(BM_InputCovering_IslandHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionAreaAnchor_IslandHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputCovering_DistinctEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionAreaAnchor_DistinctEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeUpdate_OneFrame2048Rectangles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
