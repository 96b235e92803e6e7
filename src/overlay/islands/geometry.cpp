#include "overlay/islands/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace wynd::islands::geometry {
namespace {

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// `value` limited to [low, high]: below the lower limit it becomes the lower
// limit, then above the upper limit the upper one (so an empty range gives
// the upper limit, and NaN stays NaN).
double limited(double value, double low, double high) {
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

bool contains(const Bounds& area, double x, double y) {
    return area.x <= x && x < area.x + area.width && area.y <= y && y < area.y + area.height;
}

bool valid(const Bounds& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width > 0 && r.height > 0;
}

// IEEE-754 total order for values that are never NaN (finite values and the
// infinities a finite sum can overflow to): as `<`, with -0 before +0. Equal
// to std::strong_order there, and several times faster in the sorts below.
constexpr auto total_less = [](double a, double b) {
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
};

// Sorted in IEEE total order, then a value equal (`==`) to its predecessor
// dropped: of -0 and +0 the first, -0, stays. Sorting by `<` puts equal values
// together in some order; only -0 and +0 are equal without being the same, so
// a run of zeros keeps -0 when it holds one.
void sort_edges(std::vector<double>& edges) {
    std::sort(edges.begin(), edges.end());
    std::size_t out = 0;
    for (std::size_t i = 0; i < edges.size();) {
        double kept = edges[i];
        std::size_t j = i + 1;
        for (; j < edges.size() && edges[j] == kept; ++j)
            if (std::signbit(edges[j])) kept = edges[j];
        edges[out++] = kept;
        i = j;
    }
    edges.resize(out);
}

// Position of `value` among strictly increasing edges that hold it.
std::size_t edge_index(const std::vector<double>& edges, double value) {
    return std::size_t(std::lower_bound(edges.begin(), edges.end(), value) - edges.begin());
}

}  // namespace

void to_json(Json& json, const Bounds& bounds) {
    json = Json::object();
    json["x"] = number_or_null(bounds.x);
    json["y"] = number_or_null(bounds.y);
    json["width"] = number_or_null(bounds.width);
    json["height"] = number_or_null(bounds.height);
}

Json to_json(const std::optional<Bounds>& bounds) {
    if (!bounds) return nullptr;
    Json json;
    to_json(json, *bounds);
    return json;
}

void to_json(Json& json, const Display& display) {
    json = Json::object();
    json["id"] = display.id;
    json["bounds"] = display.bounds;
    json["visibleBounds"] = display.visible_bounds;
}

void to_json(Json& json, const Placement& placement) {
    json = Json::object();
    json["id"] = placement.id;
    json["bounds"] = placement.bounds;
    json["ownerDisplay"] = placement.owner_display;
}

Result<Bounds> read_bounds(const base::json::Read& read, std::string_view pointer, const Json& value) {
    static const char* const keys[] = {"x", "y", "width", "height"};
    double numbers[4];
    if (value.is_array()) {
        if (value.size() != 4) return base::fail("A rectangle must have exactly four numbers.");
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_number()) return base::fail("A rectangle must have exactly four numbers.");
            numbers[i] = value[i].get<double>();
        }
    } else if (value.is_object()) {
        static const base::json::RecordRule rule{{"x", "y", "width", "height"}, base::json::Undeclared::ignore};
        if (auto checked = base::json::check_record(read, pointer, value, rule); !checked)
            return std::unexpected(std::move(checked.error()));
        for (std::size_t i = 0; i < 4; ++i) {
            auto found = value.find(keys[i]);
            if (found == value.end()) return base::fail(std::string("A rectangle has no \"") + keys[i] + "\".");
            if (!found->is_number())
                return base::fail(std::string("The rectangle's \"") + keys[i] + "\" must be a number.");
            numbers[i] = found->get<double>();
        }
    } else {
        return base::fail("A rectangle must be an object or an array of four numbers.");
    }
    return Bounds{numbers[0], numbers[1], numbers[2], numbers[3]};
}

Result<Bounds> read_bounds(std::string_view text) {
    auto read = base::json::parse_tracked(text);
    if (!read) return std::unexpected(std::move(read.error()));
    return read_bounds(*read, "", read->value);
}

std::optional<Placement> place(std::string id, const Bounds& requested, std::span<const Display> displays) {
    if (displays.empty()) return std::nullopt;
    const double cx = requested.x + requested.width * 0.5;
    const double cy = requested.y + requested.height * 0.5;

    const Display* owner = nullptr;
    for (const auto& display : displays) {
        if (contains(display.bounds, cx, cy)) {
            owner = &display;
            break;
        }
    }
    if (owner == nullptr) {
        // The nearest display by squared distance to the clamped centre; on
        // equal distances the earlier one.
        double best = 0;
        for (std::size_t i = 0; i < displays.size(); ++i) {
            const Bounds& b = displays[i].bounds;
            const double qx = limited(cx, b.x, b.x + b.width);
            const double qy = limited(cy, b.y, b.y + b.height);
            const double d = (cx - qx) * (cx - qx) + (cy - qy) * (cy - qy);
            if (i == 0 || d < best) {
                owner = &displays[i];
                best = d;
            }
        }
    }

    const Bounds& visible = owner->visible_bounds;
    const double width = std::fmin(requested.width, visible.width);
    const double height = std::fmin(requested.height, visible.height);
    const double x = limited(requested.x, visible.x, visible.x + visible.width - width);
    const double y = limited(requested.y, visible.y, visible.y + visible.height - height);
    return Placement{std::move(id), Bounds{x, y, width, height}, owner->id};
}

namespace {

// Each rectangle as a range of cells [left, right) between x edges, and its
// vertical extent.
struct CellSpan {
    std::size_t left, right;
    double top, bottom;
};

// Working memory of input_covering, kept per thread between calls: the
// shape of every frame is covered again on each pointer move of a drag, and
// fresh buffers of this size cost more in page faults than the cover itself.
struct CoveringScratch {
    std::vector<Bounds> kept;
    std::vector<double> xs, ys;
    std::vector<CellSpan> spans;
    std::vector<CellSpan> active;
};

}  // namespace

std::vector<Bounds> input_covering(std::span<const Bounds> rects) {
    thread_local CoveringScratch scratch;
    auto& kept = scratch.kept;
    kept.clear();
    for (const auto& r : rects)
        if (valid(r)) kept.push_back(r);
    if (kept.size() < 2) return kept;

    auto& xs = scratch.xs;
    auto& ys = scratch.ys;
    xs.clear();
    ys.clear();
    for (const auto& r : kept) {
        xs.push_back(r.x);
        xs.push_back(r.x + r.width);
        ys.push_back(r.y);
        ys.push_back(r.y + r.height);
    }
    sort_edges(xs);
    sort_edges(ys);

    // The rectangles in order of their top edges; the bands are swept from the
    // top, and the rectangles spanning the current band are kept in order of
    // their left edges.
    auto& spans = scratch.spans;
    spans.clear();
    for (const auto& r : kept)
        spans.push_back({edge_index(xs, r.x), edge_index(xs, r.x + r.width), r.y, r.y + r.height});
    std::sort(spans.begin(), spans.end(), [](const CellSpan& a, const CellSpan& b) { return a.top < b.top; });
    auto& active = scratch.active;
    active.clear();

    // Per band, the spanning ranges merged where they overlap or touch are the
    // runs of covered cells, left to right.
    std::vector<Bounds> out;
    std::size_t next = 0;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const double y0 = ys[j], y1 = ys[j + 1];
        for (; next < spans.size() && spans[next].top <= y0; ++next) {
            // A rectangle too narrow to move its right edge off its left
            // one (a tiny width beside a huge position) spans no cell.
            if (spans[next].left == spans[next].right) continue;
            auto at = std::upper_bound(active.begin(), active.end(), spans[next].left,
                                       [](std::size_t left, const CellSpan& s) { return left < s.left; });
            active.insert(at, spans[next]);
        }
        std::erase_if(active, [y1](const CellSpan& s) { return !(s.bottom >= y1); });
        bool open = false;
        std::size_t run_left = 0, run_right = 0;
        for (const auto& s : active) {
            if (open && s.left <= run_right) {
                run_right = std::max(run_right, s.right);
                continue;
            }
            if (open) out.push_back({xs[run_left], y0, xs[run_right] - xs[run_left], y1 - y0});
            open = true;
            run_left = s.left;
            run_right = s.right;
        }
        if (open) out.push_back({xs[run_left], y0, xs[run_right] - xs[run_left], y1 - y0});
    }
    if (out.size() < 2) return out;

    // Keys never NaN: x is a kept rectangle's edge, the sizes differences of
    // increasing edges.
    std::stable_sort(out.begin(), out.end(), [](const Bounds& a, const Bounds& b) {
        if (total_less(a.x, b.x)) return true;
        if (total_less(b.x, a.x)) return false;
        if (total_less(a.width, b.width)) return true;
        if (total_less(b.width, a.width)) return false;
        return total_less(a.y, b.y);
    });
    std::size_t last = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        Bounds& grown = out[last];
        const Bounds& next = out[i];
        if (next.x == grown.x && next.width == grown.width && next.y == grown.y + grown.height) {
            grown.height += next.height;
        } else {
            out[++last] = next;
        }
    }
    out.resize(last + 1);
    return out;
}

}  // namespace wynd::islands::geometry
