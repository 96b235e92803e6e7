// The island host: publications, the snapshot pages receive, the near test
// and island drags, over two displays side by side with a frame on each.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "overlay/islands/islands.hpp"

namespace wynd::islands {
namespace {

const Display LEFT{"1", {0, 0, 1440, 900}, {0, 25, 1440, 875}};
const Display RIGHT{"2", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};

Host two_frames() {
    Host host;
    host.displays = {LEFT, RIGHT};
    host.frames = {{"overlay", "1"}, {"other", "2"}};
    return host;
}

IslandPublication island(std::string id, Bounds bounds, std::optional<double> glass = std::nullopt,
                         std::optional<std::vector<Bounds>> hit = std::nullopt) {
    IslandPublication out{std::move(id), bounds, std::move(hit), std::nullopt};
    if (glass) out.glass = Glass{*glass};
    return out;
}

std::string answer(const Result<bool>& result) {
    if (!result) return result.error();
    return *result ? "changed" : "unchanged";
}
std::string answer(const Status& status) { return status ? "ok" : status.error(); }

const Cursor LEFT_HELD{120, 130, 1};
const Sample LEFT_HELD_RAW{120, 770, 1};

std::string snapshot_json(const Host& host) {
    Json json = host.snapshot();
    return json.dump();
}

std::string expected_snapshot(std::uint64_t revision, const std::string& placements,
                              const std::string& cursor = R"({"x":0.0,"y":0.0,"buttons":0})",
                              const std::string& dragging = "null", const std::string& token = "null") {
    Json displays = std::vector<Display>{LEFT, RIGHT};
    return R"({"revision":)" + std::to_string(revision) + R"(,"displayOnly":false,"displays":)" + displays.dump() +
           R"(,"cursor":)" + cursor + R"(,"placements":)" + placements + R"(,"dragging":)" + dragging +
           R"(,"dragToken":)" + token + "}";
}

const std::string A_AT_100 =
    R"([{"id":"a","bounds":{"x":100.0,"y":100.0,"width":50.0,"height":50.0},"ownerDisplay":"1"}])";
const std::string HELD = R"({"x":120.0,"y":130.0,"buttons":1})";

TEST(IslandHost, EdgeCasesOfPublishingAndDragging) {
    const auto publish_a = [](Host& host) { (void)host.publish("overlay", {island("a", {100, 100, 50, 50})}, {}); };
    const auto drag_a = [&](Host& host) {
        publish_a(host);
        (void)host.start_drag("overlay", "a", "t", LEFT_HELD, LEFT_HELD_RAW);
    };
    struct Case {
        const char* what;
        std::function<void(Host&)> before;
        std::function<std::string(Host&)> act;
        std::string answer;
        std::uint64_t step;
        std::string snapshot;  // with the revision after `before` added to the step
    };
    const Case cases[] = {
        {"the first publication of a frame, even empty, is a change", [](Host&) {},
         [](Host& h) { return answer(h.publish("overlay", {}, {})); }, "changed", 1, "[]"},
        {"a new island is placed on its frame's display", [](Host&) {},
         [](Host& h) { return answer(h.publish("overlay", {island("a", {100, 100, 50, 50})}, {})); }, "changed", 1,
         A_AT_100},
        {"the same batch again changes nothing", publish_a,
         [](Host& h) { return answer(h.publish("overlay", {island("a", {100, 100, 50, 50})}, {})); }, "unchanged",
         0, A_AT_100},
        {"glass radius and hit rectangles alone are no change", publish_a,
         [](Host& h) {
             return answer(h.publish("overlay", {island("a", {100, 100, 50, 50}, 8, std::vector<Bounds>{{0, 0, 5, 5}})},
                                     {}));
         },
         "unchanged", 0, A_AT_100},
        {"a publication against an older revision changes nothing", publish_a,
         [](Host& h) { return answer(h.publish("overlay", {island("b", {300, 300, 50, 50})}, h.revision - 1)); },
         "unchanged", 0, A_AT_100},
        {"a publication against the current revision applies", publish_a,
         [](Host& h) { return answer(h.publish("overlay", {}, h.revision)); }, "changed", 1, A_AT_100},
        {"two islands with one id", [](Host&) {},
         [](Host& h) {
             return answer(h.publish("overlay", {island("a", {0, 0, 5, 5}), island("a", {9, 9, 5, 5})}, {}));
         },
         "Duplicate island ID", 0, "[]"},
        {"a frame that is not on a display", [](Host&) {},
         [](Host& h) { return answer(h.publish("gone", {island("a", {0, 0, 5, 5})}, {})); }, "Display disconnected",
         0, "[]"},
        {"an island centred on another display is not placed by this frame", [](Host&) {},
         [](Host& h) { return answer(h.publish("overlay", {island("a", {2000, 100, 50, 50})}, {})); }, "changed", 1,
         "[]"},
        {"the dragged island keeps its place", drag_a,
         [](Host& h) { return answer(h.publish("overlay", {island("a", {600, 600, 50, 50})}, {})); }, "unchanged", 0,
         A_AT_100},
        {"a drag start raises the revision and shows the drag", publish_a,
         [](Host& h) { return answer(h.start_drag("overlay", "a", "t", LEFT_HELD, LEFT_HELD_RAW)); }, "ok", 1,
         A_AT_100},
        {"left button up is refused first, even during a drag", drag_a,
         [](Host& h) { return answer(h.start_drag("overlay", "zz", "t", {1, 1, 2}, {1, 899, 2})); },
         "Drag requires an interactive panel and held left button", 0, A_AT_100},
        {"a second drag", drag_a,
         [](Host& h) { return answer(h.start_drag("overlay", "zz", "u", LEFT_HELD, LEFT_HELD_RAW)); },
         "An island drag is already active", 0, A_AT_100},
        {"an island without a placement", publish_a,
         [](Host& h) { return answer(h.start_drag("nowhere", "zz", "u", LEFT_HELD, LEFT_HELD_RAW)); },
         "Unknown island", 0, A_AT_100},
        {"an island published only by another frame", publish_a,
         [](Host& h) {
             h.frames["third"] = "1";
             return answer(h.start_drag("third", "a", "u", LEFT_HELD, LEFT_HELD_RAW));
         },
         "Only the owning display may start a drag", 0, A_AT_100},
        {"a frame on another display", publish_a,
         [](Host& h) { return answer(h.start_drag("other", "a", "u", LEFT_HELD, LEFT_HELD_RAW)); },
         "Only the owning display may start a drag", 0, A_AT_100},
        {"a cancel with the wrong token", drag_a,
         [](Host& h) { return std::string(h.cancel_drag("overlay", "T") ? "true" : "false"); }, "false", 0,
         A_AT_100},
        {"a cancel from another frame", drag_a,
         [](Host& h) { return std::string(h.cancel_drag("other", "t") ? "true" : "false"); }, "false", 0,
         A_AT_100},
        {"a cancel puts the island back where the drag started", drag_a,
         [](Host& h) {
             h.placements["a"].bounds = {700, 700, 50, 50};
             return std::string(h.cancel_drag("overlay", "t") ? "true" : "false");
         },
         "true", 1, A_AT_100},
    };
    for (const auto& c : cases) {
        Host host = two_frames();
        c.before(host);
        const std::uint64_t before = host.revision;
        EXPECT_EQ(c.act(host), c.answer) << c.what;
        EXPECT_EQ(host.revision, before + c.step) << c.what;
        const bool dragging = host.drag.has_value();
        EXPECT_EQ(snapshot_json(host), expected_snapshot(host.revision, c.snapshot,
                                                         host.cursor == LEFT_HELD ? HELD : R"({"x":0.0,"y":0.0,"buttons":0})",
                                                         dragging ? R"("a")" : "null", dragging ? R"("t")" : "null"))
            << c.what;
    }
}

TEST(IslandHost, DisplayOnlyRefusesEveryDragStart) {
    Host host = two_frames();
    (void)host.publish("overlay", {island("a", {100, 100, 50, 50})}, {});
    host.display_only = true;
    EXPECT_EQ(answer(host.start_drag("overlay", "a", "t", LEFT_HELD, LEFT_HELD_RAW)),
              "Drag requires an interactive panel and held left button");
    EXPECT_FALSE(host.drag);
}

TEST(IslandHost, AStartedDragRecordsWhereThePrimaryTopIs) {
    Host host = two_frames();
    (void)host.publish("overlay", {island("a", {100, 100, 50, 50})}, {});
    ASSERT_TRUE(host.start_drag("overlay", "a", "t", LEFT_HELD, LEFT_HELD_RAW));
    EXPECT_EQ(host.flip, 900.0);
    EXPECT_EQ(host.sample, LEFT_HELD_RAW);
    EXPECT_TRUE(host.near_island);
    EXPECT_TRUE(host.finish_drag());
    EXPECT_FALSE(host.finish_drag());
}

TEST(IslandHost, NearMeansWithinAHundredPointsOfAPlacedPublishedIsland) {
    Host host = two_frames();
    (void)host.publish("overlay", {island("a", {200, 200, 50, 40})}, {});
    EXPECT_TRUE(host.near({100, 210, 0}));    // x - 100, level with the island
    EXPECT_FALSE(host.near({350, 210, 0}));   // x + width + 100
    EXPECT_TRUE(host.near({349.5, 339.5, 0}));
    EXPECT_FALSE(host.near({200, 340, 0}));   // y + height + 100

    Host nowhere;
    nowhere.frames = {{"overlay", "1"}};
    (void)nowhere.publish("overlay", {island("a", {200, 200, 50, 40})}, {});
    EXPECT_TRUE(nowhere.placements.empty());
    EXPECT_FALSE(nowhere.near({210, 210, 0}));
}

TEST(IslandHost, APublicationNearThePointerKeepsSamplingFast) {
    Host host = two_frames();
    host.cursor = {90, 90, 0};
    ASSERT_TRUE(host.publish("overlay", {island("a", {2000, 100, 50, 50})}, {}));
    EXPECT_FALSE(host.near_island);
    ASSERT_TRUE(host.publish("overlay", {island("b", {100, 100, 50, 50})}, {}));
    EXPECT_TRUE(host.near_island);
}

TEST(IslandPublications, ReadObjectsOrPositionalListsWithEachKeyOnce) {
    auto read = read_publications(
        R"([{"id":"a","bounds":[1,2,3,4],"glass":{},"extra":1},)"
        R"(["b",{"x":5,"y":6,"width":7,"height":8},[[0,0,1,1]],{"radius":6}],)"
        R"({"id":"c","bounds":[0,0,1,1],"hit":null,"glass":null}])");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].id, "a");
    EXPECT_EQ((*read)[0].bounds, (Bounds{1, 2, 3, 4}));
    EXPECT_FALSE((*read)[0].hit);
    ASSERT_TRUE((*read)[0].glass);
    EXPECT_EQ((*read)[0].glass->radius, 0);
    EXPECT_EQ((*read)[1].id, "b");
    ASSERT_TRUE((*read)[1].hit);
    EXPECT_EQ(*(*read)[1].hit, (std::vector<Bounds>{{0, 0, 1, 1}}));
    EXPECT_EQ((*read)[1].glass->radius, 6);
    EXPECT_FALSE((*read)[2].hit);
    EXPECT_FALSE((*read)[2].glass);

    for (const char* refused : {
             R"([{"id":"a","id":"b","bounds":[1,2,3,4]}])",
             R"([{"id":"a","bounds":{"x":1,"y":2,"width":3,"height":4,"x":1}}])",
             R"([{"id":"a","bounds":[0,0,1,1],"hit":[{"x":0,"y":0,"width":1,"height":1,"height":2}]}])",
             R"([{"bounds":[1,2,3,4]}])",
             R"([{"id":"a"}])",
             R"([["a",[1,2,3,4]]])",
             R"({"id":"a","bounds":[1,2,3,4]})",
         }) {
        EXPECT_FALSE(read_publications(refused)) << refused;
    }
}

TEST(Islands, AFailureInsideAHostOperationLeavesTheStateUnusable) {
    Islands islands;
    EXPECT_THROW((void)islands.with([](Host& host) {
        ++host.revision;
        throw std::runtime_error("half done");
    }),
                 std::runtime_error);
    auto again = islands.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), base::LockError::poisoned);
}

TEST(Islands, TheEventScriptCarriesTheSnapshot) {
    Host host = two_frames();
    host.displays.clear();
    EXPECT_EQ(event_script("wynd:islands", host.snapshot()),
              "window.dispatchEvent(new CustomEvent('wynd:islands',{detail:"
              R"({"revision":0,"displayOnly":false,"displays":[],"cursor":{"x":0.0,"y":0.0,"buttons":0},)"
              R"("placements":[],"dragging":null,"dragToken":null}}));)");
}

}  // namespace
}  // namespace wynd::islands
