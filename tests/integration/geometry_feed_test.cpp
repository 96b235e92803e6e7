// The window observer against the runtime stand-in on the headless desktop,
// paced by the test's clock: the geometry lines as the runtime reads them,
// byte for byte, and the waits between cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "base/clock.hpp"
#include "integration/support/permission_app.hpp"
#include "interface/wynd_window/presence.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/app_windows/titled_apps.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using platform::WindowEntry;

WindowEntry entry(std::uint32_t number, std::uint32_t pid, std::string title, double x = 10) {
    return platform::entry_of({.owner_pid = pid, .owner_name = "N", .name = std::move(title), .x = x, .y = 20,
                               .width = 200, .height = 100, .number = number});
}

struct Feed : ::testing::Test {
    PermissionApp t;
    base::ManualClock clock;

    void SetUp() override {
        app_windows::set_titled_apps(std::nullopt);
        app_windows::set_displays({{"1", {0, 0, 1000, 800}}});
        process(7, {900, 5}, "b");
        process(8, {901, 0}, "c");
        base::set_wall_time(std::chrono::system_clock::time_point(12500ms));
        base::set_default_clock(&clock);
    }
    void TearDown() override {
        app_windows::stop();
        base::set_default_clock(nullptr);
        base::set_wall_time(std::nullopt);
        app_windows::set_displays({});
        app_windows::set_titled_apps(std::nullopt);
    }
    void process(std::uint32_t pid, platform::ProcessStart start, std::string bundle) {
        headless::HeadlessProcess p;
        p.pid = pid;
        p.start = start;
        p.application.bundle_identifier = std::move(bundle);
        t.desktop->processes().set(std::move(p));
    }
    void show(std::vector<WindowEntry> entries) { t.desktop->window_list().set_entries(std::move(entries)); }

    // Every geometry line the runtime read so far, once there are `count`.
    std::vector<std::string> geometry(std::size_t count) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            lines.clear();
            std::ifstream in(t.standin.record());
            for (std::string line; std::getline(in, line);)
                if (line.find(R"("type":"geometry")") != std::string::npos) lines.push_back(line);
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return lines;
    }
    std::size_t cycles() { return t.desktop->window_list().reads(); }
    // Starts the observer and waits until its first cycle ran and it waits.
    void start() {
        const auto begun = clock.waits_begun();
        app_windows::start(*t.app);
        settle(0, begun);
    }
    // Waits (in real time) until the observer ran more than `before` cycles
    // and began its next wait on the clock after `begun` waits.
    void settle(std::size_t before, std::uint64_t begun) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((cycles() <= before || clock.waits_begun() <= begun) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(cycles(), before + 1);
    }
    // Moves the clock on by a step that must bring the next cycle.
    void cycle_after(std::chrono::milliseconds step) {
        const auto before = cycles();
        const auto begun = clock.waits_begun();
        clock.advance(step);
        settle(before, begun);
    }
    // Moves the clock on by a step that must not: the observer stays in its wait.
    void no_cycle_after(std::chrono::milliseconds step) {
        const auto before = cycles();
        clock.advance(step);
        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(cycles(), before) << "no cycle before its time";
    }

    std::string line(std::uint64_t revision, const std::string& windows,
                     const std::string& capability = R"({"state":"available"})") {
        const auto source = app_windows::current_source();
        return R"({"geometry":{"capability":)" + capability + R"(,"observedAt":"t+12.500","revision":)" +
               std::to_string(revision) + R"(,"sourceEpoch":)" + std::to_string(source->epoch) +
               R"(,"sourceId":"desktop-)" + std::to_string(::getpid()) + R"(","windows":[)" + windows +
               R"(]},"type":"geometry"})";
    }
    std::string window(std::uint32_t n, const char* bundle, std::uint32_t pid, std::optional<std::string> title,
                       std::uint32_t order, double x = 10) {
        const auto source = app_windows::current_source();
        char bounds[160];
        std::snprintf(bounds, sizeof bounds, R"({"height":100.0,"width":200.0,"x":%.1f,"y":20.0})", x);
        return std::string(R"({"app":{"bundleId":")") + bundle + R"(","name":"N","pid":)" + std::to_string(pid) +
               R"(},"bounds":)" + bounds + R"(,"displays":[{"bounds":)" + bounds + R"(,"id":"1"}],"id":"epoch-)" +
               std::to_string(source->epoch) + "-window-" + std::to_string(n) + R"(","order":)" +
               std::to_string(order) + (title ? R"(,"title":")" + *title + "\"" : std::string()) + "}";
    }
};

TEST_F(Feed, LinesFollowWhatChangesAtTheirPace) {
    show({});
    start();
    EXPECT_EQ(geometry(1), std::vector<std::string>{line(1, "")}) << "the first cycle sends, even with no window";

    struct Step {
        const char* name;
        std::function<void()> change;
        std::chrono::milliseconds wait;  // after which the next cycle runs
        std::optional<std::string> sent;  // nullopt: nothing
    };
    const Step steps[] = {
        {"nothing changed after the first line: 20 ms, nothing sent", [] {}, 20ms, std::nullopt},
        {"still nothing: the 100 ms pace", [] {}, 100ms, std::nullopt},
        {"a window appears", [&] { show({entry(42, 7, "T")}); }, 100ms, line(2, window(1, "b", 7, "T", 0))},
        {"a change of geometry shortens the wait", [] {}, 20ms, std::nullopt},
        {"a renamed title keeps the 100 ms pace", [&] { show({entry(42, 7, "U")}); }, 100ms,
         line(3, window(1, "b", 7, "U", 0))},
        {"a move sends", [&] { show({entry(42, 7, "U", 11)}); }, 100ms, line(4, window(1, "b", 7, "U", 0, 11))},
        {"and the wait after it is 20 ms", [] {}, 20ms, std::nullopt},
        {"titles only for the listed application", [&] {
             app_windows::set_titled_apps(app_windows::TitledApps{{"c"}, false});
             show({entry(42, 7, "U", 11), entry(43, 8, "W")});
         },
         100ms, line(5, window(1, "b", 7, std::nullopt, 0, 11) + "," + window(2, "c", 8, "W", 1))},
        {"without the filter all titles again", [&] { app_windows::set_titled_apps(std::nullopt); }, 20ms,
         line(6, window(1, "b", 7, "U", 0, 11) + "," + window(2, "c", 8, "W", 1))},
        {"no window list", [&] { t.desktop->window_list().set_entries(std::nullopt); }, 100ms,
         line(7, "", R"({"reason":"Wynd could not list the windows.","state":"unavailable"})")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto before = geometry(0).size();
        no_cycle_after(step.wait - 1ms);
        cycle_after(1ms);
        if (step.sent) {
            auto lines = geometry(before + 1);
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), *step.sent);
        } else {
            EXPECT_EQ(geometry(0).size(), before);
        }
    }
}

TEST_F(Feed, ARefusedLineIsOfferedAgainWithTheSameRevision) {
    show({entry(42, 7, "T")});
    start();
    ASSERT_EQ(geometry(1).size(), 1u);
    {
        auto slot = t.runtime->host.lock();  // publish_snapshot finds the host busy
        show({entry(42, 7, "U")});
        cycle_after(20ms);
        cycle_after(100ms);
    }
    EXPECT_EQ(geometry(0).size(), 1u);
    cycle_after(100ms);
    auto lines = geometry(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back(), line(2, window(1, "b", 7, "U", 0)));
}

TEST_F(Feed, ARestartMakesANewSourceAndStartOrStopTwiceChangesNothing) {
    show({entry(42, 7, "T")});
    start();
    const auto first = app_windows::current_source();
    app_windows::start(*t.app);
    EXPECT_EQ(app_windows::current_source(), first) << "the first observer is kept";
    ASSERT_EQ(geometry(1).size(), 1u) << "read before the next line replaces it (latest wins)";
    app_windows::stop();
    app_windows::stop();
    EXPECT_EQ(app_windows::current_source(), nullptr);
    EXPECT_EQ((*first->lifetimes.lock())->entries.size(), 0u);
    app_windows::start(*t.app);
    const auto second = app_windows::current_source();
    EXPECT_EQ(second->epoch, first->epoch + 1);
    auto lines = geometry(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back(), line(1, window(1, "b", 7, "T", 0))) << "revision 1 and new identifiers";
}

TEST_F(Feed, StopOnTheMainThreadWhileThePresenceFollowerRuns) {
    wynd_window::NUMBER.store(4242);  // the main window's number: follow is told every list
    show({entry(42, 7, "T")});
    start();
    for (int i = 0; i < 5; ++i) cycle_after(100ms);
    ASSERT_TRUE(t.app->is_main_thread());
    app_windows::stop();  // returns: the observer never waits for this thread
    EXPECT_EQ(app_windows::current_source(), nullptr);
    wynd_window::NUMBER.store(0);
    wynd_window::forget_presence();
}

TEST_F(Feed, TheMainWindowsPageHearsEachPresenceChangeAndOneUnfollow) {
    ASSERT_TRUE(t.app->create_window({.label = "window", .url = OWN_PAGE}));
    (void)t.desktop->take_evaluations("window");
    wynd_window::NUMBER.store(42);
    show({entry(42, 7, "T")});
    start();                   // following begins
    cycle_after(100ms);        // the same list: nothing to tell
    show({entry(9, 8, "U")});  // the window left the list
    cycle_after(100ms);
    app_windows::stop();
    t.app->turn_loop_for(30ms);
    std::vector<std::string> told;
    for (const auto& e : t.desktop->take_evaluations("window"))
        if (e.contains("script")) told.push_back(e["script"].get<std::string>());
    const std::string changed = "window.dispatchEvent(new Event('wynd:window-presence-changed'));";
    EXPECT_EQ(told, (std::vector<std::string>{changed, changed,
                                              "window.dispatchEvent(new Event('wynd:window-presence-unfollowed'));"}));
    wynd_window::forget_presence();
}

TEST_F(Feed, ALineOverTheLimitIsNeverSent) {
    // 256 windows with 1000-character titles; then titles grown byte by byte
    // (the same number of characters) to a line of exactly the limit, and
    // one byte over it.
    auto titles = std::vector<std::string>(256, std::string(1000, 'a'));
    auto shown = [&] {
        std::vector<WindowEntry> entries;
        for (std::uint32_t i = 0; i < 256; ++i) entries.push_back(entry(i + 1, 7, titles[i]));
        show(std::move(entries));
    };
    shown();
    start();
    auto lines = geometry(1);
    ASSERT_EQ(lines.size(), 1u);
    const std::size_t base_size = lines[0].size();
    ASSERT_LT(base_size, app_windows::MAX_LINE);
    std::size_t missing = app_windows::MAX_LINE - base_size;
    // Three bytes more per character turned into a four-byte one, one more
    // per character turned into a two-byte one.
    for (std::size_t w = 0; w < titles.size() && missing > 0; ++w) {
        std::string grown;
        for (std::size_t c = 0; c < 1000; ++c) {
            if (missing >= 3) {
                grown += "\xF0\x9F\x98\x80";
                missing -= 3;
            } else if (missing >= 1) {
                grown += "\xC3\xA9";
                missing -= 1;
            } else {
                grown += 'a';
            }
        }
        titles[w] = grown;
    }
    ASSERT_EQ(missing, 0u);
    shown();
    cycle_after(20ms);
    lines = geometry(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back().size(), app_windows::MAX_LINE) << "a line of exactly the limit is sent";

    auto& last = titles.back();
    const auto at = last.rfind('a');
    ASSERT_NE(at, std::string::npos);
    last.replace(at, 1, "\xC3\xA9");
    shown();
    for (int i = 0; i < 3; ++i) cycle_after(100ms);
    EXPECT_EQ(geometry(0).size(), 2u) << "one byte more: built and dropped on every cycle";
}

}  // namespace
}  // namespace wynd::testing
