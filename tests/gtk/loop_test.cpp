// Turning the GTK desktop's loop outside `run`: before it (as the start-up
// does while it waits for something) and after it ended. Each turn serves
// posted tasks and the web engine for at least the time asked, also when
// that time is a single millisecond.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"

namespace wynd::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A GTK desktop under the shell whose loop the test turns itself.
struct TurnedApp {
    gtk::GtkDesktop* desktop = nullptr;
    std::optional<shell::App> app;
    std::optional<shell::AppHandle> handle;
    std::atomic<bool> loaded = false;
    std::string error;

    TurnedApp() {
        auto made = gtk::GtkDesktop::create();
        if (!made) {
            error = made.error();
            return;
        }
        desktop = made->get();
        auto built = shell::Builder()
                         .assets([](std::string_view) -> std::optional<shell::Asset> {
                             return shell::Asset{"text/html; charset=utf-8", "<!doctype html><p>page</p>", {}};
                         })
                         .on_page_load([this](shell::AppHandle&, const std::string&, const shell::PageLoadEvent& event) {
                             if (event.phase == shell::PageLoadEvent::Phase::finished) loaded = true;
                         })
                         .build(std::move(*made));
        if (!built) {
            error = built.error();
            return;
        }
        app.emplace(std::move(*built));
        handle.emplace(app->handle());
    }

    // Turns the loop `step` at a time until `done` or `turns` turns.
    bool turn_until(std::chrono::milliseconds step, int turns, const std::function<bool()>& done) {
        for (int i = 0; i < turns && !done(); ++i) handle->turn_loop_for(step);
        return done();
    }
};

class GtkLoopTurn : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
    }
};

TEST_F(GtkLoopTurn, ShortTurnsBeforeRunServeTasksAndThePage) {
    TurnedApp app;
    ASSERT_TRUE(app.app) << app.error;

    // A posted task runs within one 1 ms turn.
    bool ran = false;
    ASSERT_TRUE(app.handle->run_on_main_thread([&] { ran = true; }));
    app.handle->turn_loop_for(1ms);
    EXPECT_TRUE(ran);

    // A page loads and a script evaluation answers while the caller turns the
    // loop 1 ms at a time; the turns end by count, so a loop that is never
    // served fails here instead of hanging.
    ASSERT_TRUE(app.handle->create_window({.label = "window", .url = app.handle->page_url("/page.html")}));
    ASSERT_TRUE(app.turn_until(1ms, 20000, [&] { return app.loaded.load(); }));
    std::optional<Result<Json>> answer;
    app.desktop->evaluate_with_result("window", "return 6 * 7;", [&](Result<Json> result) { answer = std::move(result); });
    ASSERT_TRUE(app.turn_until(1ms, 20000, [&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer) << answer->error();
    EXPECT_EQ(**answer, 42);
}

TEST_F(GtkLoopTurn, TurnLastsAtLeastItsDurationBeforeAndAfterRun) {
    TurnedApp app;
    ASSERT_TRUE(app.app) << app.error;
    const std::chrono::milliseconds durations[] = {1ms, 5ms, 30ms};
    auto check = [&](const char* when) {
        for (auto duration : durations) {
            auto start = Clock::now();
            app.handle->turn_loop_for(duration);
            EXPECT_GE(Clock::now() - start, duration) << when << ", " << duration.count() << " ms";
        }
    };
    check("before run");
    EXPECT_EQ(app.app->run([](shell::AppHandle& handle, const shell::RunEvent& event) {
        if (std::holds_alternative<shell::Ready>(event)) handle.exit(0);
    }), 0);
    check("after run");
}

}  // namespace
}  // namespace wynd::testing
