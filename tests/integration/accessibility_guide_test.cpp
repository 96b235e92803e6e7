// The Accessibility guide's two services on the headless desktop, through
// the whole page bridge: where System Settings is, and dragging Wynd's
// bundle out of the overlay.
#include <gtest/gtest.h>

#include <thread>

#include "integration/support/permission_app.hpp"
#include "permissions/accessibility/app_drag.hpp"

namespace wynd::testing {
namespace {

using shell::Json;

constexpr std::uint32_t SETTINGS_PID = 500;
const std::string ACCESS = "Only Wynd's own pages may use this bridge.";
const std::string FOREIGN_PAGE = "https://example.com/";

void run_settings(headless::HeadlessDesktop& desktop, bool running = true) {
    headless::HeadlessProcess process;
    process.pid = SETTINGS_PID;
    process.application.bundle_identifier = "com.apple.systempreferences";
    desktop.processes().set(process);
    if (!running) desktop.processes().quit(SETTINGS_PID, true, false);
}

platform::ListedWindow window_of(std::int64_t pid, double x, double y, double width, double height) {
    return {.owner_pid = pid, .owner_name = "", .name = "", .layer = 0, .x = x, .y = y, .width = width, .height = height};
}

TEST(AccessibilityGuide, SettingsBounds) {
    struct Case {
        const char* name;
        bool settings_process;
        std::optional<std::vector<platform::ListedWindow>> rows;  // nullopt: no list
        Json expected;
        bool list_read;
        const char* url = nullptr;
    };
    const auto settings = window_of(SETTINGS_PID, 100, 100, 800, 640);
    const Json closed = Json::parse(R"({"ok":{"state":"closed"}})");
    const std::vector<Case> cases = {
        {"no settings process: closed, the list unread", false, std::vector{settings}, closed, false},
        {"visible", true, std::vector{settings},
         Json::parse(R"({"ok":{"state":"visible","bounds":{"x":100.0,"y":100.0,"width":800.0,"height":640.0}}})"),
         true},
        {"covered by Wynd's own window", true, std::vector{window_of(::getpid(), 0, 0, 1000, 1000), settings},
         Json::parse(R"({"ok":{"state":"covered"}})"), true},
        {"minimized: not on screen", true, std::vector<platform::ListedWindow>{}, closed, true},
        {"no window list", true, std::nullopt,
         Json::parse(R"({"err":{"kind":"bounds","message":"Wynd could not list the windows."}})"), true},
        {"a foreign page", true, std::vector{settings},
         Json{{"err", {{"kind", "access"}, {"message", ACCESS}}}}, false, "https://example.com/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionApp t(false);
        if (c.settings_process) run_settings(*t.desktop);
        if (c.rows) t.desktop->window_list().set(*c.rows);
        else t.desktop->window_list().set_entries(std::nullopt);
        const auto reads = t.desktop->window_list().reads();
        EXPECT_EQ(t.call("accessibility_settings_bounds", Json::object(), "overlay", c.url ? c.url : OWN_PAGE),
                  c.expected);
        EXPECT_EQ(t.desktop->window_list().reads() > reads, c.list_read);
    }
}

TEST(AccessibilityGuide, SettingsProcessThatQuitIsClosed) {
    PermissionApp t(false);
    run_settings(*t.desktop, false);
    t.desktop->window_list().set({window_of(SETTINGS_PID, 0, 0, 800, 600)});
    EXPECT_EQ(t.call("accessibility_settings_bounds", Json::object(), "overlay"), (Json{{"ok", {{"state", "closed"}}}}));
}

// The command's own checks: a refused page and the wrong window touch
// nothing; outside a bundle nothing starts.
TEST(AccessibilityGuide, DragCommandChecks) {
    struct Case {
        const char* window;
        std::string url;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"window", OWN_PAGE,
         {{"err", {{"kind", "access"}, {"message", "Only the overlay can drag Wynd into Accessibility settings."}}}}},
        {"overlay", FOREIGN_PAGE, {{"err", {{"kind", "access"}, {"message", ACCESS}}}}},
        {"overlay", OWN_PAGE, {{"ok", false}}},  // the test program lies in no bundle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.url);
        PermissionApp t(false);
        t.desktop->pointer().set({0, 0, 1});
        (void)t.app->create_window({.label = c.window, .url = c.url});
        // What a call refused before any work posts (the bridge's own tasks).
        auto posts = t.desktop->posts();
        (void)t.call("accessibility_settings_bounds", Json::object(), c.window, FOREIGN_PAGE);
        const auto bridge_posts = t.desktop->posts() - posts;
        posts = t.desktop->posts();
        EXPECT_EQ(t.call("accessibility_drag_app", Json::object(), c.window, c.url), c.expected);
        EXPECT_EQ(t.desktop->posts() - posts, bridge_posts) << "no drag posted to the main thread";
        EXPECT_TRUE(t.desktop->drag().sessions().empty());
    }
}

// Starts the drag from a pool thread, as the command does, while the test's
// main thread serves the loop.
std::expected<bool, accessibility::Error> drag_from_pool(PermissionApp& t, const std::string& bundle,
                                                         std::chrono::milliseconds wait = accessibility::drag::START_WAIT) {
    std::optional<std::expected<bool, accessibility::Error>> result;
    std::thread pool([&] { result = accessibility::drag::start_from_elsewhere(*t.app, "overlay", bundle, wait); });
    while (!result) t.app->turn_loop_for(std::chrono::milliseconds(5));
    pool.join();
    return *result;
}

std::size_t drag_end_events(headless::HeadlessDesktop& desktop) {
    std::size_t count = 0;
    for (const auto& entry : desktop.take_evaluations("overlay"))
        if (entry.dump().find("wynd:accessibility-drag-end") != std::string::npos) ++count;
    return count;
}

TEST(AccessibilityGuide, DragSessions) {
    const std::string bundle = "/Applications/Wynd.app";
    PermissionApp t(false);
    (void)t.app->create_window({.label = "overlay", .url = OWN_PAGE});
    (void)drag_end_events(*t.desktop);

    // Button released: nothing starts.
    EXPECT_EQ(drag_from_pool(t, bundle), (std::expected<bool, accessibility::Error>(false)));
    EXPECT_TRUE(t.desktop->drag().sessions().empty());

    // Held: one session; a second start while it runs answers false.
    t.desktop->pointer().set({0, 0, 1});
    EXPECT_EQ(drag_from_pool(t, bundle), (std::expected<bool, accessibility::Error>(true)));
    EXPECT_EQ(drag_from_pool(t, bundle), (std::expected<bool, accessibility::Error>(false)));
    ASSERT_EQ(t.desktop->drag().sessions().size(), 1u);
    EXPECT_EQ(t.desktop->drag().sessions()[0].path, bundle);
    EXPECT_EQ(t.desktop->drag().sessions()[0].window, "overlay");

    // The drop: the overlay hears it once, and a new drag may start.
    EXPECT_EQ(t.desktop->drag().end_all(), 1u);
    t.app->turn_loop_for(std::chrono::milliseconds(20));
    EXPECT_EQ(drag_end_events(*t.desktop), 1u);
    EXPECT_EQ(drag_from_pool(t, bundle), (std::expected<bool, accessibility::Error>(true)));
    EXPECT_EQ(t.desktop->drag().end_all(), 1u);
    t.app->turn_loop_for(std::chrono::milliseconds(20));
    EXPECT_EQ(drag_end_events(*t.desktop), 1u);

    // A window with nothing to drag from answers false and leaves no session.
    t.desktop->drag().set_content(false);
    EXPECT_EQ(drag_from_pool(t, bundle), (std::expected<bool, accessibility::Error>(false)));
    t.desktop->drag().set_content(true);
    EXPECT_EQ(drag_from_pool(t, bundle), (std::expected<bool, accessibility::Error>(true)));
    (void)t.desktop->drag().end_all();
    t.app->turn_loop_for(std::chrono::milliseconds(20));

    // A desktop failure is the command's error, kind "drag".
    t.desktop->drag().set_failure("Could not create a mouse event for the drag.");
    EXPECT_EQ(drag_from_pool(t, bundle),
              (std::expected<bool, accessibility::Error>(std::unexpected(
                  accessibility::Error{"drag", "Could not create a mouse event for the drag."}))));
    t.desktop->drag().set_failure(std::nullopt);

    // A path that is not UTF-8 starts nothing.
    const auto sessions = t.desktop->drag().sessions().size();
    EXPECT_EQ(drag_from_pool(t, "/Applications/\xff.app"), (std::expected<bool, accessibility::Error>(false)));
    EXPECT_EQ(t.desktop->drag().sessions().size(), sessions);
}

TEST(AccessibilityGuide, MainWindowSentBackOnlyWhenShownHere) {
    struct Case {
        const char* name;
        bool visible;
        bool minimized;
        bool on_active_space;
        std::size_t back_orders;
    };
    const std::vector<Case> cases = {
        {"visible", true, false, true, 1},
        {"hidden", false, false, true, 0},
        {"minimized", true, true, true, 0},
        {"on another workspace", true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionApp t(false);
        (void)t.app->create_window({.label = "overlay", .url = OWN_PAGE});
        (void)t.app->create_window({.label = "window", .url = OWN_PAGE, .visible = c.visible});
        if (c.minimized) ASSERT_TRUE(t.desktop->set_window_minimized("window", true));
        t.desktop->native_windows().change("window", [&](headless::NativeWindowRecord& r) {
            r.on_active_space = c.on_active_space;
        });
        t.desktop->pointer().set({0, 0, 1});
        EXPECT_EQ(drag_from_pool(t, "/Applications/Wynd.app"), (std::expected<bool, accessibility::Error>(true)));
        EXPECT_EQ(t.desktop->native_windows().record("window")->back_orders, c.back_orders);
        (void)t.desktop->drag().end_all();
        t.app->turn_loop_for(std::chrono::milliseconds(20));
    }
}

// A main thread stalled past the wait: the failure, and the start that runs
// late starts nothing.
TEST(AccessibilityGuide, StalledMainThreadStartsNothingLate) {
    PermissionApp t(false);
    (void)t.app->create_window({.label = "overlay", .url = OWN_PAGE});
    t.desktop->pointer().set({0, 0, 1});
    ASSERT_TRUE(t.app->run_on_main_thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }));
    EXPECT_EQ(drag_from_pool(t, "/Applications/Wynd.app", std::chrono::milliseconds(100)),
              (std::expected<bool, accessibility::Error>(
                  std::unexpected(accessibility::Error{"drag", "Wynd could not start dragging the app."}))));
    t.app->turn_loop_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(t.desktop->drag().sessions().empty());
}

TEST(AccessibilityGuide, StartOffTheMainThreadIsAnError) {
    PermissionApp t(false);
    (void)t.app->create_window({.label = "overlay", .url = OWN_PAGE});
    t.desktop->pointer().set({0, 0, 1});
    std::expected<bool, std::string> started;
    std::thread other([&] { started = accessibility::drag::start(*t.app, "overlay", "/Applications/Wynd.app"); });
    other.join();
    EXPECT_EQ(started, (std::expected<bool, std::string>(std::unexpected("App drag requires the main thread."))));
}

}  // namespace
}  // namespace wynd::testing
