// Observation passes and stable window identities on the headless desktop:
// which rows become windows, their keys, titles, applications and display
// parts, the identifiers a source hands out and the resolution of targets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/source.hpp"
#include "observation/app_windows/titled_apps.hpp"
#include "shell/app.hpp"

namespace wynd::app_windows {
namespace {

using window_list::Row;

const std::uint32_t OWN = std::uint32_t(::getpid());

Row row(std::uint32_t number, std::uint32_t pid, window_list::Bounds bounds = {10, 20, 200, 100},
        std::string name = "T", std::int64_t layer = 0) {
    return Row{.number = number, .owner_pid = pid, .layer = layer, .owner_name = "N", .name = std::move(name),
               .bounds = bounds};
}

struct Observation : ::testing::Test, wynd::testing::HeadlessApp {
    void SetUp() override {
        start_app();
        set_displays({});
        if (auto held = observe::BUNDLES().lock()) (*held)->clear();
        process(7, {900, 5}, "com.b");
        process(8, {1000, 0}, std::nullopt);
    }
    void TearDown() override { set_displays({}); }

    void process(std::uint32_t pid, platform::ProcessStart start, std::optional<std::string> bundle) {
        headless::HeadlessProcess p;
        p.pid = pid;
        p.start = start;
        p.application.bundle_identifier = std::move(bundle);
        desktop->processes().set(std::move(p));
    }
    std::vector<ObservedWindow> pass(const std::vector<Row>& rows) { return observe::windows(*app, rows, OWN); }
    std::vector<std::string> ids(const Result<std::vector<ObservedWindow>>& windows) {
        std::vector<std::string> out;
        for (const auto& w : windows.value()) out.push_back(w.id);
        return out;
    }
};

TEST_F(Observation, APassReadsKeysOrdersTitlesAndApplications) {
    const std::string long_title = [] {
        std::string t;
        for (int i = 0; i < 1500; ++i) t += "\xC3\xA9";  // é, two bytes each
        return t;
    }();
    auto windows = pass({
        row(1, OWN),                              // this process: not a candidate
        row(2, 7, {0, 0, 10, 10}, "T", 3),        // another layer: not a candidate
        row(42, 7, {10, 20, 200, 100}, ""),       // order 0, no title
        row(43, 7, {0, 0, 0, 10}),                // zero width: dropped, uses up order 1
        row(44, 99, {0, 0, 10, 10}),              // unreadable process: dropped, uses up order 2
        row(45, 4294967295u, {0, 0, 10, 10}),     // pid out of range: dropped, order 3
        row(46, 8, {1, 2, 3, 4}, long_title),     // order 4
        row(47, 7, {NAN, 0, 10, 10}),             // NaN bound: dropped, order 5
        row(48, 7, {0, 0, INFINITY, 10}),         // infinite bound: dropped, order 6
        row(49, 8, {0, 0, 10, -1}),               // negative height: dropped, order 7
    });
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, "42:7:900.5");
    EXPECT_EQ(windows[0].order, 0u);
    EXPECT_FALSE(windows[0].title);
    EXPECT_EQ(windows[0].app, (AppIdentity{"N", "com.b", 7}));
    EXPECT_EQ(to_json(windows[0]).dump(),
              R"({"id":"42:7:900.5","app":{"name":"N","bundleId":"com.b","pid":7},)"
              R"("bounds":{"x":10.0,"y":20.0,"width":200.0,"height":100.0},"order":0,"displays":[]})");
    EXPECT_EQ(windows[1].id, "46:8:1000.0");
    EXPECT_EQ(windows[1].order, 4u);
    EXPECT_EQ(windows[1].app, (AppIdentity{"N", std::nullopt, 8}));
    ASSERT_TRUE(windows[1].title);
    EXPECT_EQ(windows[1].title->size(), 2048u) << "1024 scalar values of two bytes";
    EXPECT_EQ(to_json(windows[1]).dump().find("bundleId"), std::string::npos);
}

TEST_F(Observation, ReadingStopsAtTheWindowLimit) {
    std::vector<Row> rows;
    for (std::uint32_t n = 1; n <= 300; ++n) rows.push_back(row(n, 7));
    auto windows = pass(rows);
    ASSERT_EQ(windows.size(), 256u);
    EXPECT_EQ(windows.back().id, "256:7:900.5");
}

TEST_F(Observation, DisplayPartsFollowTheDisplayList) {
    struct Case {
        const char* name;
        DisplayCache displays;
        window_list::Bounds window;
        std::vector<DisplayFragment> parts;
    };
    const Case cases[] = {
        {"no display list yet", {}, {10, 10, 100, 100}, {}},
        {"half on each of two displays",
         {{"1", {0, 0, 1000, 800}}, {"2", {1000, 0, 1000, 800}}},
         {950.25, 100, 100.5, 50},
         {{"1", {950.25, 100, 49.75, 50}}, {"2", {1000, 100, 50.75, 50}}}},
        {"off every display", {{"1", {0, 0, 1000, 800}}}, {2000, 2000, 10, 10}, {}},
        {"touching an edge only", {{"1", {0, 0, 1000, 800}}}, {1000, 0, 10, 10}, {}},
        {"a display with a NaN edge", {{"1", {NAN, 0, 1000, 800}}}, {10, 10, 100, 100}, {{"1", {10, 10, 100, 100}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_displays(c.displays);
        auto windows = pass({row(42, 7, c.window)});
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].displays, c.parts);
        double area = 0;
        for (const auto& part : windows[0].displays) area += part.bounds.width * part.bounds.height;
        if (std::string(c.name) == "half on each of two displays")
            EXPECT_EQ(area, c.window.width * c.window.height);
    }
}

TEST_F(Observation, IdentifiersLastWhileAWindowStaysInEveryPass) {
    auto source = Source::make();
    EXPECT_EQ(source->id, "desktop-" + std::to_string(::getpid()));
    const std::string e = "epoch-" + std::to_string(source->epoch) + "-window-";
    EXPECT_EQ(ids(source->accept(pass({row(42, 7), row(43, 8)}))), (std::vector<std::string>{e + "1", e + "2"}));
    EXPECT_EQ(ids(source->accept(pass({row(43, 8), row(42, 7)}))), (std::vector<std::string>{e + "2", e + "1"}))
        << "the same windows keep their identifiers in any order";
    EXPECT_EQ(ids(source->accept(pass({row(43, 8)}))), std::vector<std::string>{e + "2"});
    EXPECT_EQ(ids(source->accept(pass({row(42, 7), row(43, 8)}))), (std::vector<std::string>{e + "3", e + "2"}))
        << "a window absent from one pass comes back with a new identifier";
    process(7, {950, 0}, "com.b");  // pid 7 reused by a new process
    EXPECT_EQ(ids(source->accept(pass({row(42, 7), row(43, 8)}))), (std::vector<std::string>{e + "4", e + "2"}));
    EXPECT_EQ(Source::make()->epoch, source->epoch + 1);
}

TEST_F(Observation, AStoppedOrBrokenSourceAcceptsNothing) {
    auto stopped = Source::make();
    (*stopped->lifetimes.lock())->active = false;
    EXPECT_EQ(stopped->accept(pass({row(42, 7)})).error(), "Window source stopped.");

    auto broken = Source::make();
    try {
        auto held = broken->lifetimes.lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(broken->accept(pass({row(42, 7)})).error(), "Window identity unavailable.");
    Target target{broken->id, broken->epoch, "epoch-1-window-1"};
    auto listing = [] { return Result<std::vector<Row>>(std::vector<Row>{}); };
    EXPECT_EQ(broken->resolve_with(*app, target, listing).error(), ResolveFailure::Unavailable);
}

TEST_F(Observation, ResolutionFindsTheWindowAsItIsNow) {
    auto source = Source::make();
    auto accepted = source->accept(pass({row(41, 8), row(42, 7)})).value();
    const Target target{source->id, source->epoch, accepted[1].id};
    struct Case {
        const char* name;
        Target target;
        std::optional<std::vector<Row>> now;  // nullopt: the list fails
        std::optional<ResolveFailure> failure;
    };
    const Case cases[] = {
        {"unchanged", target, std::vector<Row>{row(41, 8), row(42, 7)}, std::nullopt},
        {"only its stacking changed", target, std::vector<Row>{row(42, 7), row(41, 8)}, std::nullopt},
        {"retitled", target, std::vector<Row>{row(41, 8), row(42, 7, {10, 20, 200, 100}, "U")},
         ResolveFailure::TargetChanged},
        {"moved by one point", target, std::vector<Row>{row(41, 8), row(42, 7, {11, 20, 200, 100})},
         ResolveFailure::TargetChanged},
        {"list unavailable", target, std::nullopt, ResolveFailure::Unavailable},
        {"an earlier run's epoch", {source->id, source->epoch - 1, target.window_id}, std::vector<Row>{row(42, 7)},
         ResolveFailure::SourceChanged},
        {"another process's source", {"desktop-1", source->epoch, target.window_id}, std::vector<Row>{row(42, 7)},
         ResolveFailure::SourceChanged},
        {"an identifier never handed out", {source->id, source->epoch, "epoch-1-window-99"},
         std::vector<Row>{row(42, 7)}, ResolveFailure::WindowClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listing = [&]() -> Result<std::vector<Row>> {
            if (!c.now) return base::fail("no list");
            return *c.now;
        };
        auto resolved = source->resolve_with(*app, c.target, listing);
        if (c.failure) {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error(), *c.failure);
        } else {
            ASSERT_TRUE(resolved);
            EXPECT_EQ(resolved->window.id, target.window_id);
            EXPECT_EQ(resolved->window.order, 1u) << "the accepted order is kept";
            EXPECT_EQ(resolved->number, 42u);
            EXPECT_EQ(resolved->process, (observe::ProcessIdentity{7, 900, 5}));
        }
    }
    auto gone = source->resolve_with(*app, target, [&] { return Result<std::vector<Row>>(std::vector<Row>{row(41, 8)}); });
    EXPECT_EQ(gone.error(), ResolveFailure::WindowClosed);
    EXPECT_EQ((*source->lifetimes.lock())->entries.size(), 1u) << "the closed window's entry is removed";

    (*source->lifetimes.lock())->active = false;
    EXPECT_EQ(source->resolve_with(*app, {source->id, source->epoch, accepted[0].id}, [] {
                  return Result<std::vector<Row>>(std::vector<Row>{});
              }).error(),
              ResolveFailure::SourceChanged);
}

TEST_F(Observation, APassAcceptedDuringAResolutionNeverGivesAWrongWindow) {
    auto source = Source::make();
    auto accepted = source->accept(pass({row(42, 7)})).value();
    const Target target{source->id, source->epoch, accepted[0].id};
    const std::vector<Row> now{row(42, 7)};
    // Between the copy and the re-check another pass misses the window (it
    // is then accepted back under a new identifier).
    auto resolved = source->resolve_with(*app, target, [&]() -> Result<std::vector<Row>> {
        (void)source->accept(pass({}));
        (void)source->accept(pass(now));
        return now;
    });
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), ResolveFailure::WindowClosed);
    // The source stopped meanwhile.
    accepted = source->accept(pass(now)).value();
    resolved = source->resolve_with(*app, {source->id, source->epoch, accepted[0].id}, [&]() -> Result<std::vector<Row>> {
        (*source->lifetimes.lock())->active = false;
        return now;
    });
    EXPECT_EQ(resolved.error(), ResolveFailure::SourceChanged);
}

TEST_F(Observation, TheBundleIsAskedOncePerProcessWhileItKeepsWindows) {
    const auto asked = [&] { return desktop->processes().bundle_queries(); };
    const auto before = asked();
    (void)pass({row(42, 7), row(43, 7)});
    EXPECT_EQ(asked() - before, 1u);
    (void)pass({row(42, 7)});
    EXPECT_EQ(asked() - before, 1u) << "cached while the process has windows";
    auto renamed = row(42, 7);
    renamed.owner_name = "Other";
    (void)pass({renamed});
    EXPECT_EQ(asked() - before, 2u) << "asked again after the owner's name changed";
    (void)pass({});
    (void)pass({renamed});
    EXPECT_EQ(asked() - before, 3u) << "forgotten once the process had no window";
    (void)pass({row(50, 8)});
    (void)pass({row(50, 8)});
    EXPECT_EQ(asked() - before, 5u) << "a process without a bundle identifier is asked every pass";
}

TEST(TitledAppsReading, OnlyTheExactRecordFilters) {
    struct Case {
        const char* json;  // nullptr: the key is absent
        std::optional<TitledApps> read;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {R"("com.a")", std::nullopt},
        {R"({"bundleIds":["com.a","com.a"],"withoutBundle":false})", TitledApps{{"com.a"}, false}},
        {R"({"bundleIds":[],"withoutBundle":true})", TitledApps{{}, true}},
        {R"({"bundleIds":null,"withoutBundle":true})", std::nullopt},
        {R"({"bundleIds":["com.a"]})", std::nullopt},
        {R"({"bundleIds":["com.a"],"withoutBundle":false,"extra":1})", std::nullopt},
        {R"({"bundleIds":[1],"withoutBundle":false})", std::nullopt},
        {R"({"bundleIds":["com.a"],"withoutBundle":"no"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json ? c.json : "absent");
        if (!c.json) {
            EXPECT_EQ(TitledApps::lenient(nullptr), c.read);
            continue;
        }
        auto value = nlohmann::ordered_json::parse(c.json);
        EXPECT_EQ(TitledApps::lenient(&value), c.read);
    }
}

}  // namespace
}  // namespace wynd::app_windows
