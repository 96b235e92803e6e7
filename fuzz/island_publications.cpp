// Fuzzes what a page publishes of its islands: the list is read, stored by
// the island host for frames on two displays, and the frames' input, glass
// and drawn regions are computed from it, as each pointer move and
// publication does. The input cover of every rectangle given is checked: its
// rectangles are valid and do not overlap, and they cover the valid
// rectangles given and nothing else. The host's own input regions are
// clipped to their displays, so they are finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "overlay/islands/geometry.hpp"
#include "overlay/islands/host.hpp"

using namespace wynd::islands;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool usable(const Bounds& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width > 0 && r.height > 0;
}

// Whether `r` holds the point, edges included, give or take what rounding
// at the rectangle's magnitude loses (a band merged into a much taller one
// keeps the sum of their heights only to the taller one's precision).
bool holds(const Bounds& r, double x, double y) {
    const double slack = 1e-9 * std::max({std::abs(r.x), std::abs(r.y), std::abs(r.width), std::abs(r.height), 1.0});
    return r.x - slack <= x && x <= r.x + r.width + slack && r.y - slack <= y && y <= r.y + r.height + slack;
}


// The overlap of two rectangles along one axis, less what rounding of the
// sums of positions and sizes may leave where two rectangles only touch.
bool overlap(double a, double a_size, double b, double b_size) {
    const double inside = std::min(a + a_size, b + b_size) - std::max(a, b);
    const double scale = std::max({std::abs(a), std::abs(b), std::abs(a + a_size), std::abs(b + b_size), 1.0});
    return inside > scale * 1e-12;
}

// A cover rectangle: finite position, positive size. A size is infinite
// only where a given rectangle's far edge overflowed to infinity.
bool covering(const Bounds& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && r.width > 0 && r.height > 0;
}

template <class Kept>
bool held_by_any(const std::vector<Bounds>& rects, double x, double y, Kept kept) {
    return std::any_of(rects.begin(), rects.end(), [&](const Bounds& r) { return kept(r) && holds(r, x, y); });
}

void check_cover(const std::vector<Bounds>& rects) {
    const auto cover = geometry::input_covering(rects);
    for (const auto& r : cover) check(covering(r));
    // The checks below compare every pair: kept to covers of a size a page
    // publishes.
    if (cover.size() > 256 || rects.size() > 256) return;
    for (std::size_t i = 0; i < cover.size(); ++i)
        for (std::size_t j = i + 1; j < cover.size(); ++j)
            check(!(overlap(cover[i].x, cover[i].width, cover[j].x, cover[j].width) &&
                    overlap(cover[i].y, cover[i].height, cover[j].y, cover[j].height)));
    // Midpoints: each valid rectangle's is covered; each cover rectangle's
    // lies in a valid rectangle.
    for (const auto& r : rects) {
        // A size lost in the sum with its position leaves nothing to cover.
        if (!usable(r) || !(r.x + r.width > r.x && r.y + r.height > r.y)) continue;
        const double x = r.x + r.width / 2, y = r.y + r.height / 2;
        if (std::isfinite(x) && std::isfinite(y)) check(held_by_any(cover, x, y, covering));
    }
    for (const auto& r : cover) {
        const double x = r.x + r.width / 2, y = r.y + r.height / 2;
        if (std::isfinite(x) && std::isfinite(y)) check(held_by_any(rects, x, y, usable));
    }
}

const Display LEFT{"1", {0, 0, 1440, 900}, {0, 25, 1440, 875}};
const Display RIGHT{"2", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};

void regions(const Host& host, const std::string& label) {
    for (const auto& r : host.input_regions(label)) check(usable(r));
    (void)host.glass_regions(label);
    (void)host.drawn_regions(label);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto publications = read_publications(text);
    if (!publications) return 0;

    std::vector<Bounds> all;
    for (const auto& island : *publications) {
        all.push_back(island.bounds);
        if (island.hit) all.insert(all.end(), island.hit->begin(), island.hit->end());
        if (island.hit) check_cover(*island.hit);
    }
    check_cover(all);

    Host host;
    host.displays = {LEFT, RIGHT};
    host.frames = {{"overlay", "1"}, {"other", "2"}};
    auto first = host.publish("overlay", *publications, std::nullopt);
    auto second = host.publish("other", *publications, host.revision);
    if (!first) check(!second);
    regions(host, "overlay");
    regions(host, "other");
    for (const auto& [id, placement] : host.placements) {
        check(placement.owner_display == "1" || placement.owner_display == "2");
        (void)host.near({placement.bounds.x, placement.bounds.y, 0});
    }
    Json snapshot = host.snapshot();
    (void)snapshot.dump();

    // A drag of the first placed island, then the same publication again.
    if (!host.placements.empty()) {
        const auto& [id, placement] = *host.placements.begin();
        const std::string label = placement.owner_display == "1" ? "overlay" : "other";
        const Cursor pointer{placement.bounds.x + 1, placement.bounds.y + 1, 1};
        if (host.start_drag(label, id, "t", pointer, Sample{pointer.x, 900 - pointer.y, 1})) {
            (void)host.publish(label, *publications, std::nullopt);
            regions(host, label);
            check(host.finish_drag());
        }
    }
    return 0;
}
