// The application's appearance on the headless desktop: pages choose it,
// read it, and hear each change once, also when they follow the desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "interface/appearance/appearance.hpp"
#include "shell/app.hpp"

namespace wynd::appearance {
namespace {

using namespace std::chrono_literals;

std::string event(std::string_view name) {
    return "window.dispatchEvent(new CustomEvent('wynd:appearance',{detail:'" + std::string(name) + "'}));";
}

struct Appearance : ::testing::Test, wynd::testing::HeadlessApp {
    void SetUp() override {
        start_app();
        app->manage<Resolved>();
        for (const char* label : {"window", "overlay"}) {
            shell::WindowConfig config;
            config.label = label;
            config.url = app->page_url("/blank.html");
            ASSERT_TRUE(app->create_window(config));
        }
    }
    std::vector<std::string> told(const char* label) {
        app->turn_loop_for(1ms);
        std::vector<std::string> out;
        for (const auto& e : desktop->take_evaluations(label))
            if (e.contains("script")) out.push_back(e["script"].get<std::string>());
        return out;
    }
    std::string read() { return appearance_read(*app).value().dump(); }
};

TEST_F(Appearance, ChoicesReachEveryPageOnceAndReadBack) {
    EXPECT_EQ(read(), "null") << "before install";
    ASSERT_TRUE(macos::install(*app));
    EXPECT_EQ(read(), "\"light\"");
    EXPECT_EQ(told("window"), std::vector<std::string>{event("light")});

    ASSERT_TRUE(appearance_set(*app, "dark"));
    EXPECT_EQ(told("window"), std::vector<std::string>{event("dark")});
    EXPECT_EQ(told("overlay"), (std::vector<std::string>{event("light"), event("dark")}));
    EXPECT_EQ(read(), "\"dark\"");

    ASSERT_TRUE(appearance_set(*app, "dark"));
    EXPECT_TRUE(told("window").empty()) << "unchanged";

    EXPECT_EQ(appearance_set(*app, "Dark").error(), "Unknown appearance: Dark");
    EXPECT_EQ(read(), "\"dark\"");

    // Following the desktop: its dark setting, then its light one.
    ASSERT_TRUE(appearance_set(*app, "light"));
    EXPECT_EQ(told("window"), std::vector<std::string>{event("light")});
    ASSERT_TRUE(appearance_set(*app, "system"));
    desktop->theme().set_system_dark(true);
    EXPECT_EQ(told("window"), std::vector<std::string>{event("dark")});
    desktop->theme().set_system_dark(false);
    EXPECT_EQ(told("window"), std::vector<std::string>{event("light")});
    EXPECT_EQ(read(), "\"light\"");
}

TEST_F(Appearance, InstallWantsTheMainThreadAndAnUnusableLockFailsTheRead) {
    auto elsewhere = std::async(std::launch::async, [this] { return macos::install(*app); }).get();
    EXPECT_EQ(elsewhere.error(), "Wynd's appearance must be observed from the main thread");
    try {
        auto held = app->state<Resolved>().name.lock();
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(appearance_read(*app).error(), "Appearance unavailable");
}

}  // namespace
}  // namespace wynd::appearance
