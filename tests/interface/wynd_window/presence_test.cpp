// Whether other applications' windows cover the main window, and the
// presence the page is told.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/wynd_window/presence.hpp"

namespace wynd::wynd_window {
namespace {

using window_list::Row;

constexpr std::int32_t OWN = 100;
constexpr std::int32_t OTHER = 200;
constexpr std::uint32_t TARGET = 7;

Row row(std::uint32_t number, std::int32_t pid, window_list::Bounds bounds, std::int64_t layer = 0,
        double alpha = 1) {
    Row r;
    r.number = number;
    r.owner_pid = pid;
    r.bounds = bounds;
    r.layer = layer;
    r.alpha = alpha;
    return r;
}

// The target window: 160 x 160 at (0, 0), so each sample cell is 10 points.
Row target(window_list::Bounds bounds = {0, 0, 160, 160}) { return row(TARGET, OWN, bounds); }

TEST(Coverage, CountsOnlyOtherApplicationsWindowsInFront) {
    struct Case {
        std::string name;
        std::vector<Row> rows;
        bool covered;
    };
    // 14 full rows of sample points (224) and 6 points of the 15th row make
    // 230; one more column makes 231.
    const std::vector<Case> cases = {
        {"fully covered", {row(1, OTHER, {-10, -10, 300, 300}), target()}, true},
        {"231 points", {row(1, OTHER, {0, 0, 160, 140}), row(2, OTHER, {0, 140, 70, 10}), target()}, true},
        {"230 points", {row(1, OTHER, {0, 0, 160, 140}), row(2, OTHER, {0, 140, 60, 10}), target()}, false},
        {"own process", {row(1, OWN, {0, 0, 160, 160}), target()}, false},
        {"another layer", {row(1, OTHER, {0, 0, 160, 160}, 25), target()}, false},
        {"fully transparent", {row(1, OTHER, {0, 0, 160, 160}, 0, 0), target()}, false},
        {"behind the window", {target(), row(1, OTHER, {0, 0, 160, 160})}, false},
        {"window not listed", {row(1, OTHER, {0, 0, 160, 160})}, false},
        // Left and top edges count, right and bottom do not: a candidate
        // starting at a cell centre takes that column.
        {"left edge inclusive", {row(1, OTHER, {5, 0, 200, 160}), target()}, true},
        // 15 columns of 15 rows (225); with the right edge counted, 240.
        {"right edge exclusive", {row(1, OTHER, {0, 0, 155, 150}), target()}, false},
        {"candidate at x = T.x + T.width", {row(1, OTHER, {160, 0, 100, 160}), target()}, false},
        // A target of zero size: every listed window counts as a candidate
        // and all sample points lie at its origin.
        {"zero-size target", {row(1, OTHER, {-5, -5, 10, 10}), target({0, 0, 0, 0})}, true},
        {"zero-size target, candidate elsewhere", {row(1, OTHER, {50, 50, 10, 10}), target({0, 0, 0, 0})}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(covered(c.rows, TARGET, OWN), c.covered) << c.name;
}

TEST(Presence, FirstMatchWins) {
    struct Case {
        Facts facts;
        Presence presence;
    };
    const std::vector<Case> cases = {
        {{}, Presence::closed},
        {{.visible = false, .miniaturized = true}, Presence::minimized},
        {{.visible = true, .miniaturized = true, .on_active_space = true}, Presence::minimized},
        {{.visible = true, .on_active_space = false, .covered = true}, Presence::elsewhere},
        {{.visible = true, .on_active_space = true, .covered = true}, Presence::covered},
        {{.visible = true, .on_active_space = true, .focused = true, .covered = true}, Presence::showing},
        {{.visible = true, .on_active_space = true}, Presence::showing},
    };
    for (const auto& c : cases) EXPECT_EQ(to_string(decide(c.facts)), to_string(c.presence));
}

}  // namespace
}  // namespace wynd::wynd_window
