// Where System Settings is, picked from window-list rows.
#include <gtest/gtest.h>

#include <vector>

#include "permissions/accessibility/settings_window.hpp"

namespace wynd::accessibility {
namespace {

using window_list::Bounds;
using window_list::Row;

constexpr std::int64_t SETTINGS = 100;
constexpr std::int64_t WYND = 1;
constexpr std::int64_t OTHER = 7;
Row row(std::int64_t owner, std::int64_t layer, Bounds bounds, double alpha = 1.0) {
    return Row{.owner_pid = static_cast<std::uint32_t>(owner), .layer = layer, .bounds = bounds, .alpha = alpha};
}

// Sample points at x 150, 250, …, 850 and y 140, 220, …, 700.
const Bounds FRAME{100, 100, 800, 640};
const Row SETTINGS_ROW = row(SETTINGS, 0, FRAME);

Row cover(double x, double y, double right, double bottom, std::int64_t owner = OTHER, std::int64_t layer = 0,
          double alpha = 1.0) {
    return row(owner, layer, Bounds{x, y, right - x, bottom - y}, alpha);
}

// Five points of the first sample row: x 150 to 550 at y 140.
const Row FIVE_TOP = cover(100, 100, 600, 180);

struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string expected;
};

TEST(SettingsWindow, Selection) {
    const std::string visible = R"({"state":"visible","bounds":{"x":100.0,"y":100.0,"width":800.0,"height":640.0}})";
    const std::string covered = R"({"state":"covered"})";
    const std::string closed = R"({"state":"closed"})";
    const std::vector<Case> cases = {
        {"no window", {}, closed},
        {"only other applications' windows (minimized settings)", {cover(0, 0, 1000, 1000)}, closed},
        {"299 wide", {row(SETTINGS, 0, Bounds{0, 0, 299, 200}, 1.0)}, closed},
        {"199 high", {row(SETTINGS, 0, Bounds{0, 0, 300, 199}, 1.0)}, closed},
        {"300 by 200", {row(SETTINGS, 0, Bounds{0, 0, 300, 200}, 1.0)},
         R"({"state":"visible","bounds":{"x":0.0,"y":0.0,"width":300.0,"height":200.0}})"},
        {"settings row at alpha 0 or another layer is passed over",
         {row(SETTINGS, 0, Bounds{0, 0, 900, 900}, 0.0), row(SETTINGS, 3, Bounds{0, 0, 900, 900}, 1.0), SETTINGS_ROW},
         visible},
        {"9 covered", {cover(100, 100, 400, 380), SETTINGS_ROW}, visible},
        {"10 covered", {cover(100, 100, 600, 300), SETTINGS_ROW}, covered},
        {"points covered twice count once", {cover(100, 100, 400, 380), cover(100, 100, 400, 380), SETTINGS_ROW},
         visible},
        // 5 + 4: the right edge at x 550 misses the point there.
        {"right edge at a sample", {FIVE_TOP, cover(100, 180, 550, 260), SETTINGS_ROW}, visible},
        // 5 + 5: the left edge at x 450 holds the point there.
        {"left edge at a sample", {FIVE_TOP, cover(450, 180, 1000, 260), SETTINGS_ROW}, covered},
        // 5 + 4 + 1: a top edge at y 300 holds the point there, a bottom edge misses it.
        {"top edge at a sample", {FIVE_TOP, cover(100, 180, 550, 260), cover(850, 300, 900, 301), SETTINGS_ROW},
         covered},
        {"bottom edge at a sample", {FIVE_TOP, cover(100, 180, 550, 260), cover(850, 299, 900, 300), SETTINGS_ROW},
         visible},
        {"Wynd's own windows cover", {cover(100, 100, 600, 300, WYND), SETTINGS_ROW}, covered},
        {"rows behind do not cover", {SETTINGS_ROW, cover(0, 0, 1000, 1000)}, visible},
        {"alpha 0 rows do not cover", {cover(0, 0, 1000, 1000, OTHER, 0, 0.0), SETTINGS_ROW}, visible},
        {"layer 8 rows do not cover", {cover(0, 0, 1000, 1000, OTHER, 8), SETTINGS_ROW}, visible},
        // 299 wide, so not the settings window, over 24 sample points.
        {"settings' own small windows do not cover", {cover(100, 100, 399, 740, SETTINGS), SETTINGS_ROW}, visible},
    };
    const std::vector<std::int64_t> pids = {42, SETTINGS};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(select_settings_window(c.rows, pids).to_json().dump(), c.expected);
    }
}

}  // namespace
}  // namespace wynd::accessibility
