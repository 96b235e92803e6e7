// The display registry's revision rule and the identities frames learn.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "overlay/displays/registry.hpp"

namespace wynd::displays::registry {
namespace {

const Display A{"69733378", {0, 0, 1440, 900}, {0, 25, 1440, 875}};
const Display B{"724042646", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}};

Registry holding_b() { return Registry{}.update({A, B}).move_to("724042646").value(); }

TEST(DisplayRegistry, RaisesTheRevisionOnlyWhenSomethingDiffers) {
    Display nan_bound = A;
    nan_bound.visible_bounds.height = std::nan("");
    struct Case {
        const char* what;
        Registry before;
        std::function<std::optional<Registry>(const Registry&)> change;
        std::optional<std::uint64_t> revision_step;  // nullopt: no registry answered
        std::optional<std::string> overlay;
    };
    const Case cases[] = {
        {"the same list again", holding_b(), [](const Registry& r) { return r.update({A, B}); }, 0, "724042646"},
        {"the same displays reordered", holding_b(), [](const Registry& r) { return r.update({B, A}); }, 1,
         "724042646"},
        {"a NaN bound, even unchanged", Registry{}.update({nan_bound}),
         [&](const Registry& r) { return r.update({nan_bound}); }, 1, "69733378"},
        {"the overlay's display unplugged", holding_b(), [](const Registry& r) { return r.update({A}); }, 1,
         "69733378"},
        {"no displays", holding_b(), [](const Registry& r) { return r.update({}); }, 1, std::nullopt},
        {"a move to the display that holds the overlay", holding_b(),
         [](const Registry& r) { return r.move_to("724042646"); }, 0, "724042646"},
        {"a move to the other display", holding_b(), [](const Registry& r) { return r.move_to("69733378"); }, 1,
         "69733378"},
        {"a move to an unknown display", holding_b(), [](const Registry& r) { return r.move_to("1"); },
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto after = c.change(c.before);
        ASSERT_EQ(after.has_value(), c.revision_step.has_value()) << c.what;
        if (!after) continue;
        EXPECT_EQ(after->revision, c.before.revision + *c.revision_step) << c.what;
        EXPECT_EQ(after->overlay, c.overlay) << c.what;
    }
}

TEST(DisplayRegistry, ANewRegistryCountsFromOne) {
    const Registry fresh;
    EXPECT_EQ(fresh.revision, 0u);
    EXPECT_FALSE(fresh.identity());
    EXPECT_EQ(fresh.update({A}).revision, 1u);
}

TEST(RenderFrameIdentity, IsWrittenWithTheLeaderFlagBeforeTheRevision) {
    Json overlay = holding_b().identity().value();
    EXPECT_EQ(overlay.dump(),
              R"({"frameLabel":"overlay","displayId":"724042646","isLeader":true,"revision":2,"kind":"overlay"})");
    Json window = window_identity();
    EXPECT_EQ(window.dump(), R"({"frameLabel":"window","displayId":"","isLeader":false,"revision":0,"kind":"window"})");
    EXPECT_EQ(read_kind(Json("window")), RenderFrameKind::window);
    EXPECT_FALSE(read_kind(Json("Window")));
    EXPECT_FALSE(read_kind(Json(1)));
}

}  // namespace
}  // namespace wynd::displays::registry
