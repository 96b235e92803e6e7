// Island geometry: where an island lands on the displays, the cover of a
// frame's input rectangles (checked against the plain cell-by-cell
// algorithm on random layouts, bit for bit), and the rectangle's JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "overlay/islands/geometry.hpp"

namespace wynd::islands::geometry {
namespace {

Display display(std::string id, Bounds bounds, std::optional<Bounds> visible = std::nullopt) {
    return Display{std::move(id), bounds, visible.value_or(bounds)};
}

std::string placed(const std::optional<Placement>& p) {
    if (!p) return "none";
    Json json = *p;
    return json.dump();
}

TEST(IslandPlace, ChoosesTheOwnerAndFitsTheIslandIntoItsVisibleArea) {
    const std::vector<Display> side_by_side{display("1", {0, 0, 1440, 900}, Bounds{0, 25, 1440, 850}),
                                            display("2", {1440, 0, 1920, 1080}, Bounds{1440, 0, 1920, 1040})};
    // Two displays with a gap: the centre at x = 1500 is 60 from each.
    const std::vector<Display> gap{display("L", {0, 0, 1440, 900}), display("R", {1560, 0, 1000, 900})};
    struct Case {
        const char* what;
        std::vector<Display> displays;
        Bounds requested;
        const char* expected;
    };
    const Case cases[] = {
        {"no displays", {}, {0, 0, 10, 10}, "none"},
        {"centre on the shared edge belongs to the right display", side_by_side, {1390, 100, 100, 100},
         R"({"id":"i","bounds":{"x":1440.0,"y":100.0,"width":100.0,"height":100.0},"ownerDisplay":"2"})"},
        {"centre just left of the edge stays left (moved left to fit)", side_by_side, {1389, 100, 100, 100},
         R"({"id":"i","bounds":{"x":1340.0,"y":100.0,"width":100.0,"height":100.0},"ownerDisplay":"1"})"},
        {"in the gap at equal distance the earlier display wins", gap, {1450, 100, 100, 100},
         R"({"id":"i","bounds":{"x":1340.0,"y":100.0,"width":100.0,"height":100.0},"ownerDisplay":"L"})"},
        {"in the gap nearer the right display", gap, {1460, 100, 100, 100},
         R"({"id":"i","bounds":{"x":1560.0,"y":100.0,"width":100.0,"height":100.0},"ownerDisplay":"R"})"},
        {"beyond every display: the nearest", side_by_side, {5000, 5000, 10, 10},
         R"({"id":"i","bounds":{"x":3350.0,"y":1030.0,"width":10.0,"height":10.0},"ownerDisplay":"2"})"},
        {"wider and taller than the visible area: shrunk to it", side_by_side, {-50, -50, 2000, 1000},
         R"({"id":"i","bounds":{"x":0.0,"y":25.0,"width":1440.0,"height":850.0},"ownerDisplay":"1"})"},
        {"under the menu bar: moved down", side_by_side, {100, 0, 200, 100},
         R"({"id":"i","bounds":{"x":100.0,"y":25.0,"width":200.0,"height":100.0},"ownerDisplay":"1"})"},
        {"NaN size ignored by the minimum", side_by_side, {100, 100, 100, std::nan("")},
         R"({"id":"i","bounds":{"x":100.0,"y":25.0,"width":100.0,"height":850.0},"ownerDisplay":"1"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placed(place("i", c.requested, c.displays)), c.expected) << c.what;
    }
}

std::string rects(const std::vector<Bounds>& list) {
    std::string out;
    for (const auto& r : list) {
        char line[128];
        std::snprintf(line, sizeof line, "{%g,%g,%g,%g}", r.x, r.y, r.width, r.height);
        out += line;
    }
    return out;
}

TEST(IslandInputCovering, MergesOverlappingRectanglesIntoFewPieces) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<Bounds> input;
        const char* expected;
    };
    const Case cases[] = {
        {"one rectangle unchanged", {{3, 4, 5, 6}}, "{3,4,5,6}"},
        {"invalid ones dropped first", {{0, 0, 0, 5}, {0, 0, 5, -1}, {inf, 0, 1, 1}, {1, 1, 2, 2}}, "{1,1,2,2}"},
        {"all invalid", {{0, 0, 0, 0}, {std::nan(""), 0, 1, 1}}, ""},
        {"stacked pair", {{0, 0, 10, 5}, {0, 5, 10, 5}}, "{0,0,10,10}"},
        {"side by side pair", {{0, 0, 5, 10}, {5, 0, 5, 10}}, "{0,0,10,10}"},
        {"apart", {{0, 0, 5, 5}, {10, 0, 5, 5}}, "{0,0,5,5}{10,0,5,5}"},
        {"overlapping pair", {{0, 0, 10, 10}, {5, 5, 10, 10}}, "{0,0,10,5}{0,5,15,5}{5,10,10,5}"},
        {"nested", {{0, 0, 10, 10}, {2, 2, 3, 3}}, "{0,0,10,10}"},
        {"a width lost in the sum with its position covers nothing", {{1e308, 0, 1e-299, 5}, {0, 0, 1, 5}},
         "{0,0,1,5}"},
    };
    for (const auto& c : cases) EXPECT_EQ(rects(input_covering(c.input)), c.expected) << c.what;
}

// The covering as written down for people: every cell between neighbouring
// edges tested against every rectangle. The fast one must equal it exactly.
std::vector<Bounds> literal_covering(const std::vector<Bounds>& input) {
    std::vector<Bounds> kept;
    for (const auto& r : input)
        if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
            r.width > 0 && r.height > 0)
            kept.push_back(r);
    if (kept.size() < 2) return kept;
    std::vector<double> xs, ys;
    for (const auto& r : kept) {
        xs.push_back(r.x);
        xs.push_back(r.x + r.width);
        ys.push_back(r.y);
        ys.push_back(r.y + r.height);
    }
    auto total = [](double a, double b) { return std::strong_order(a, b) < 0; };
    for (auto* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end(), total);
        std::vector<double> unique;
        for (double v : *edges)
            if (unique.empty() || !(v == unique.back())) unique.push_back(v);
        *edges = unique;
    }
    std::vector<Bounds> out;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const double y0 = ys[j], y1 = ys[j + 1];
        std::optional<std::size_t> run;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const double x0 = xs[i], x1 = xs[i + 1];
            bool covered = false;
            for (const auto& r : kept)
                if (r.x <= x0 && r.x + r.width >= x1 && r.y <= y0 && r.y + r.height >= y1) covered = true;
            if (covered && !run) run = i;
            if (!covered && run) {
                out.push_back({xs[*run], y0, xs[i] - xs[*run], y1 - y0});
                run.reset();
            }
        }
        if (run) out.push_back({xs[*run], y0, xs.back() - xs[*run], y1 - y0});
    }
    if (out.size() < 2) return out;
    std::stable_sort(out.begin(), out.end(), [](const Bounds& a, const Bounds& b) {
        if (auto c = std::strong_order(a.x, b.x); c != 0) return c < 0;
        if (auto c = std::strong_order(a.width, b.width); c != 0) return c < 0;
        return std::strong_order(a.y, b.y) < 0;
    });
    for (std::size_t i = 1; i < out.size();) {
        Bounds& before = out[i - 1];
        if (out[i].x == before.x && out[i].width == before.width && out[i].y == before.y + before.height) {
            before.height += out[i].height;
            out.erase(out.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    return out;
}

bool same_bits(const std::vector<Bounds>& a, const std::vector<Bounds>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (auto [p, q] : {std::pair{a[i].x, b[i].x}, {a[i].y, b[i].y}, {a[i].width, b[i].width},
                            {a[i].height, b[i].height}})
            if (std::bit_cast<std::uint64_t>(p) != std::bit_cast<std::uint64_t>(q)) return false;
    return true;
}

// Coarse grids make shared, touching and nested edges and duplicates common;
// -0.0 and invalid rectangles are mixed in.
TEST(IslandInputCovering, EqualsTheCellByCellAlgorithmBitForBit) {
    std::mt19937_64 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        const int count = round < 2500 ? int(random() % 24) : int(random() % 201);
        const int grid = 2 + int(random() % 12);
        const double step = (random() % 3 == 0) ? 0.5 : 10.0;
        std::vector<Bounds> input;
        for (int i = 0; i < count; ++i) {
            auto coordinate = [&] {
                double v = double(int(random() % grid)) * step;
                if (v == 0 && random() % 2) v = -0.0;
                return v;
            };
            Bounds r{coordinate(), coordinate(), double(int(random() % grid)) * step,
                     double(int(random() % grid)) * step};
            switch (random() % 16) {
                case 0: r.width = -r.width; break;
                case 1: r.height = std::nan(""); break;
                case 2: if (!input.empty()) r = input[random() % input.size()]; break;
                default: break;
            }
            input.push_back(r);
        }
        auto fast = input_covering(input);
        auto plain = literal_covering(input);
        ASSERT_TRUE(same_bits(fast, plain)) << "round " << round << ": " << rects(fast) << " vs " << rects(plain);
    }
}

TEST(IslandBounds, IsWrittenInOrderWithNonFiniteNumbersAsNull) {
    Json json = Bounds{1.5, -2, std::numeric_limits<double>::infinity(), std::nan("")};
    EXPECT_EQ(json.dump(), R"({"x":1.5,"y":-2.0,"width":null,"height":null})");
    EXPECT_EQ(to_json(std::optional<Bounds>()).dump(), "null");
    Json display = Display{"7", {0, 0, 1, 2}, {0, 1, 1, 1}};
    EXPECT_EQ(display.dump(),
              R"({"id":"7","bounds":{"x":0.0,"y":0.0,"width":1.0,"height":2.0},)"
              R"("visibleBounds":{"x":0.0,"y":1.0,"width":1.0,"height":1.0}})");
}

TEST(IslandBounds, ReadsAnObjectWithEachKeyOnceOrFourNumbers) {
    struct Case {
        const char* text;
        std::optional<Bounds> expected;
    };
    const Case cases[] = {
        {R"({"x":1,"y":2,"width":3,"height":4.5})", Bounds{1, 2, 3, 4.5}},
        {R"({"height":4,"width":3,"y":2,"x":1,"other":true})", Bounds{1, 2, 3, 4}},
        {R"([1,2,3,4])", Bounds{1, 2, 3, 4}},
        {R"({"x":1,"x":1,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":1,"y":2,"width":3})", std::nullopt},
        {R"({"x":"1","y":2,"width":3,"height":4})", std::nullopt},
        {R"([1,2,3])", std::nullopt},
        {R"([1,2,3,4,5])", std::nullopt},
        {R"([1,2,"3",4])", std::nullopt},
        {R"(7)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_bounds(c.text);
        EXPECT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        if (read && c.expected) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

}  // namespace
}  // namespace wynd::islands::geometry
