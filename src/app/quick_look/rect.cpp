#include "app/quick_look/rect.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace wynd::quick_look {
namespace {

constexpr std::array<const char*, 6> kRectKeys = {"x", "y", "width", "height", "viewportWidth", "viewportHeight"};

std::string rect_key(std::string_view name, std::string_view key) {
    std::string out(name);
    if (!out.empty()) out += '.';
    out += key;
    return out;
}

}  // namespace

Result<CssViewportRect> read_css_viewport_rect(const nlohmann::ordered_json& value, std::string_view name,
                                               std::string_view pointer, std::span<const std::string> repeated) {
    std::array<double, 6> numbers{};
    if (value.is_array()) {
        if (value.size() != kRectKeys.size())
            return base::fail("invalid length " + std::to_string(value.size()) + " of `" + std::string(name) +
                              "`, expected 6 numbers");
        for (std::size_t i = 0; i < kRectKeys.size(); ++i) {
            if (!value[i].is_number())
                return base::fail("invalid type for `" + rect_key(name, kRectKeys[i]) + "`, expected a number");
            numbers[i] = value[i].get<double>();
        }
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < kRectKeys.size(); ++i) {
            const std::string key = kRectKeys[i];
            const std::string member_pointer = std::string(pointer) + "/" + key;
            if (std::ranges::find(repeated, member_pointer) != repeated.end())
                return base::fail("duplicate field `" + rect_key(name, key) + "`");
            auto found = value.find(key);
            if (found == value.end()) return base::fail("missing field `" + rect_key(name, key) + "`");
            if (!found->is_number())
                return base::fail("invalid type for `" + rect_key(name, key) + "`, expected a number");
            numbers[i] = found->get<double>();
        }
    } else {
        return base::fail("invalid type for `" + std::string(name) + "`, expected an object or an array of 6 numbers");
    }
    return CssViewportRect{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
}

std::optional<ViewRect> css_rect_to_view_points(const CssViewportRect& rect, bool flipped, double view_width,
                                                double view_height) {
    for (double number : {rect.x, rect.y, rect.width, rect.height, rect.viewportWidth, rect.viewportHeight,
                          view_width, view_height}) {
        if (!std::isfinite(number)) return std::nullopt;
    }
    if (rect.width <= 0 || rect.height <= 0 || view_width <= 0 || view_height <= 0) return std::nullopt;
    const double sx = rect.viewportWidth > 0 ? view_width / rect.viewportWidth : 1;
    const double sy = rect.viewportHeight > 0 ? view_height / rect.viewportHeight : 1;
    const double x = sx * rect.x;
    const double width = sx * rect.width;
    const double height = sy * rect.height;
    const double y = flipped ? sy * rect.y : view_height - sy * rect.y - height;
    if (!(x < view_width && y < view_height && x + width > 0 && y + height > 0)) return std::nullopt;
    return ViewRect{x, y, width, height};
}

}  // namespace wynd::quick_look
