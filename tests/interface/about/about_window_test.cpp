// The About window on the headless desktop: built once, brought back after a
// close, its copy button's "Copied" on a clock of our own, and what its two
// link buttons open.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wynd/build_settings.hpp>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/stderr_capture.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/about/about.hpp"
#include "interface/about/version_text.hpp"
#include "shell/app.hpp"

namespace wynd::about {
namespace {

using namespace std::chrono_literals;

struct AboutWindow : ::testing::Test {
    base::ManualClock clock;
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;
    headless::HeadlessDesktop* desktop = nullptr;

    void SetUp() override {
        base::set_default_clock(&clock);
        auto made = std::make_unique<headless::HeadlessDesktop>();
        desktop = made.get();
        auto built = shell::Builder().build(std::move(made));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
    }
    void TearDown() override { base::set_default_clock(nullptr); }

    std::string copy_title() { return desktop->about_window().state()->copy_title; }
    // Lets the timer thread run what fell due, then the loop.
    void after(std::chrono::milliseconds wait) {
        clock.advance(wait);
        for (int i = 0; i < 20; ++i) app->turn_loop_for(1ms);
    }
};

TEST_F(AboutWindow, OneWindowAcrossShowsAndACloseWithTheVersionTexts) {
    show(*app);
    auto state = desktop->about_window().state();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->shown);
    EXPECT_EQ(state->description.title, "About Wynd");
    EXPECT_EQ(state->description.name, "Wynd");
    EXPECT_EQ(state->description.version_line, version_line(WYND_VERSION, release_channel::current()));
    EXPECT_EQ(state->copy_title, "Copy version info");

    desktop->about_window().close();
    show(*app);
    state = desktop->about_window().state();
    EXPECT_TRUE(state->shown);
    EXPECT_EQ(state->builds, 1);
    EXPECT_EQ(state->raises, 2);
}

TEST_F(AboutWindow, CopiedLastsOneAndAHalfSecondsAfterTheLastCopy) {
    show(*app);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(desktop->about_window().press(platform::AboutButton::copy));
        EXPECT_EQ(copy_title(), "Copied");
        if (i < 2) after(400ms);
    }
    auto pasted = desktop->pasteboard().read_general().value();
    ASSERT_TRUE(pasted.first(platform::pasteboard_type::TEXT));
    EXPECT_EQ(*pasted.first(platform::pasteboard_type::TEXT), version_info(WYND_VERSION, release_channel::current()));
    after(1499ms);
    EXPECT_EQ(copy_title(), "Copied");
    after(1ms);
    for (int i = 0; i < 500 && copy_title() != "Copy version info"; ++i) app->turn_loop_for(10ms);
    EXPECT_EQ(copy_title(), "Copy version info");

    // A copy the pasteboard refuses leaves the title.
    desktop->pasteboard().refuse_writes(true);
    ASSERT_TRUE(desktop->about_window().press(platform::AboutButton::copy));
    EXPECT_EQ(copy_title(), "Copy version info");
}

// Terms opens the terms page in the browser; when the desktop does not open
// it, one line says so.
TEST_F(AboutWindow, TermsOpensTheTermsPageOrSaysItCouldNot) {
    struct Case {
        const char* name;
        Result<bool> answer;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"opened", true, false},
        {"not opened", false, true},
        {"refused", base::fail("No browser."), true},
    };
    const std::string failure = std::string("Wynd could not open ") + WYND_TERMS_URL + ".\n";
    testing::StderrCapture capture;
    auto text = [&] { return capture.text(); };
    show(*app);
    // The lines so far: the opened page says nothing, so a line it wrote
    // would be one too many here.
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = desktop->workspace().opened_outside().size();
        desktop->workspace().set_answer(c.answer);
        EXPECT_TRUE(desktop->about_window().press(platform::AboutButton::terms));
        if (c.reported) expected += failure;
        // The page is opened from a thread of its own; its line follows.
        for (int i = 0; i < 500 && text().size() < expected.size(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(text(), expected);
        const auto opened = desktop->workspace().opened_outside();
        EXPECT_EQ(opened.size(), before + 1);
        if (opened.size() == before + 1) EXPECT_EQ(opened.back(), WYND_TERMS_URL);
    }
}

// Acknowledgements, while the main window exists, are shown by its page.
TEST_F(AboutWindow, AcknowledgementsAreShownByTheMainWindowsPage) {
    ASSERT_TRUE(app->create_window({.label = "window", .url = "wynd-page://localhost/window.html"}));
    app->turn_loop_for(5ms);
    (void)desktop->take_evaluations("window");
    show(*app);
    ASSERT_TRUE(desktop->about_window().press(platform::AboutButton::acknowledgements));
    app->turn_loop_for(5ms);
    std::vector<std::string> scripts;
    for (const auto& entry : desktop->take_evaluations("window"))
        if (entry.contains("script")) scripts.push_back(entry["script"].get<std::string>());
    EXPECT_EQ(scripts, std::vector<std::string>{"window.dispatchEvent(new Event('wynd:acknowledgements-open'));"});
    EXPECT_TRUE(desktop->workspace().opened_outside().empty());
}

}  // namespace
}  // namespace wynd::about
