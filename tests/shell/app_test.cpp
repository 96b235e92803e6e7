// The application around the bridge: managed state, the main thread, the
// loop during setup, alerts, run events and the end of the process.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using shell::Json;

class AppTest : public testing::AppFixture {};

struct Counter {
    int value = 0;
};
struct NeverManaged {};

TEST_F(AppTest, StateIsManagedOncePerType) {
    start();
    auto app = handle();
    EXPECT_TRUE(app.manage<Counter>(Counter{1}));
    EXPECT_FALSE(app.manage<Counter>(Counter{2}));  // the first state stays
    EXPECT_EQ(app.state<Counter>().value, 1);
    app.state<Counter>().value = 5;
    EXPECT_EQ(handle().state<Counter>().value, 5);  // every handle sees the same state
    EXPECT_EQ(app.try_state<NeverManaged>(), nullptr);
}

TEST_F(AppTest, AMissingStateEndsTheProcessNamingTheType) {
    start();
    EXPECT_DEATH(handle().state<NeverManaged>(), "state not managed for type .*NeverManaged");
}

TEST_F(AppTest, WorkPostedToTheMainThreadAnswersOrGivesUpInTime) {
    shell::Builder builder;
    std::atomic<bool> release{false};
    std::string off_thread_result, timed_out;
    builder.setup([&](shell::AppHandle& app) -> Status {
        EXPECT_TRUE(app.is_main_thread());
        std::thread worker([&, app] {
            EXPECT_FALSE(app.is_main_thread());
            auto answer = app.run_on_main_thread_and_wait([&] { return std::string("answered on main"); }, 2s);
            off_thread_result = answer ? *answer : answer.error();
            // The main thread is busy with a long task: the wait gives up.
            (void)app.run_on_main_thread([&] {
                while (!release) std::this_thread::sleep_for(1ms);
            });
            auto late = app.run_on_main_thread_and_wait([] { return 1; }, 20ms);
            timed_out = late ? "answered" : late.error();
            release = true;
            app.exit(0);
        });
        worker.detach();
        // Inline on the main thread.
        auto inline_answer = app.run_on_main_thread_and_wait([] { return 3; }, 0ms);
        EXPECT_EQ(inline_answer.value_or(0), 3);
        return base::ok();
    });
    start(std::move(builder));
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(off_thread_result, "answered on main");
    EXPECT_EQ(timed_out, "The main thread did not answer in time.");
}

// A post that races the end of the loop: every task is either refused or
// runs, however the race falls (tasks queued behind the exit too).
TEST_F(AppTest, APostRacingTheEndOfTheLoopRunsOrIsRefused) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> accepted{0}, ran{0};
        std::thread poster, ender;
        shell::Builder builder;
        builder.setup([&](shell::AppHandle& app) -> Status {
            poster = std::thread([&, app] {
                // Until the first refusal: after it, every post is refused.
                while (app.run_on_main_thread([&] { ++ran; })) ++accepted;
                EXPECT_FALSE(app.run_on_main_thread([&] { ++ran; }));
            });
            ender = std::thread([&, app] {
                std::this_thread::sleep_for(std::chrono::microseconds(37 * (round % 20)));
                app.exit(0);
            });
            return base::ok();
        });
        start(std::move(builder));
        EXPECT_EQ(app->run(), 0);
        poster.join();
        ender.join();
        EXPECT_EQ(ran.load(), accepted.load());
        // And the same once the application is gone: nothing runs late.
        app.reset();
        EXPECT_EQ(ran.load(), accepted.load());
    }
}

// The alert of another thread that the loop's end overtakes is dismissed,
// not shown after the application has ended.
TEST_F(AppTest, AnAlertPostedAsTheLoopEndsIsDismissed) {
    shell::Builder builder;
    std::atomic<shell::AlertAnswer> answer{99};
    std::atomic<bool> asking{false};
    std::thread alerter;
    builder.setup([&](shell::AppHandle& app) -> Status {
        app.exit(0);
        // Posted while this task still holds the loop: accepted, and only
        // taken once the loop has ended.
        alerter = std::thread([&, app] {
            asking = true;
            answer = app.alert({"Late", "", {"OK", "Cancel"}, false});
        });
        while (!asking) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        return base::ok();
    });
    start(std::move(builder));
    std::vector<std::string> shown;
    desktop->set_alert_answerer([&](const shell::AlertRequest& request) -> std::optional<shell::AlertAnswer> {
        shown.push_back(request.message);
        return 0;
    });
    EXPECT_EQ(app->run(), 0);
    alerter.join();
    EXPECT_EQ(answer.load(), 2u);
    EXPECT_TRUE(shown.empty());
}

TEST_F(AppTest, SetupCanTurnTheLoopInShortSteps) {
    shell::Builder builder;
    std::vector<std::string> order;
    builder.setup([&](shell::AppHandle& app) -> Status {
        std::thread([app, &order] {
            (void)app.run_on_main_thread([&order] { order.push_back("posted task"); });
        }).join();
        // 0.1 s steps until the task ran, as a waiting setup does.
        for (int step = 0; step < 50 && order.empty(); ++step) app.turn_loop_for(100ms);
        app.turn_loop_for(1ms);
        order.push_back("setup returns");
        return base::ok();
    });
    builder.invoke_handler([](shell::Invoke&) { return false; });
    start(std::move(builder));
    // Before the loop runs, turning it serves what was posted.
    bool before = false;
    ASSERT_TRUE(handle().run_on_main_thread([&] { before = true; }));
    handle().turn_loop_for(1ms);
    EXPECT_TRUE(before);

    std::thread([app = handle()] {
        std::this_thread::sleep_for(20ms);
        app.exit(4);
    }).detach();
    EXPECT_EQ(app->run(), 4);
    EXPECT_EQ(order, (std::vector<std::string>{"posted task", "setup returns"}));
}

TEST_F(AppTest, AnAlertWaitsForItsAnswerFromTheControlSurface) {
    shell::Builder builder;
    shell::AlertAnswer chosen = 99;
    builder.invoke_handler([](shell::Invoke& call) {
        call.responder.ok("served while the alert is up");
        return true;
    });
    builder.setup([&](shell::AppHandle& app) -> Status {
        shell::WindowConfig config;
        config.label = "window";
        config.url = app.page_url("/window.html");
        auto created = app.create_window(config);
        EXPECT_TRUE(created);
        if (created) EXPECT_EQ(created->label(), "window");
        chosen = app.alert({"Move Wynd to Applications", "detail", {"Move to Applications", "Quit"}, true});
        app.exit(0);
        return base::ok();
    });
    start(std::move(builder));
    std::string served;
    std::thread user([&] {
        while (!desktop->current_alert()) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(desktop->current_alert()->request.message, "Move Wynd to Applications");
        auto reply = desktop->invoke("window", "", "anything", Json::object());
        served = reply && reply->ok ? std::get<Json>(reply->body).get<std::string>() : "no reply";
        EXPECT_TRUE(desktop->answer_alert(7));
    });
    EXPECT_EQ(app->run(), 0);
    user.join();
    EXPECT_EQ(served, "served while the alert is up");
    EXPECT_EQ(chosen, 2u);  // 7 is no button: the alert counts as dismissed
    EXPECT_FALSE(desktop->answer_alert(0));  // nothing on screen any more
}

TEST_F(AppTest, AnAlertBeforeTheLoopIsAnsweredByARegisteredAnswerer) {
    start();
    desktop->set_alert_answerer([](const shell::AlertRequest& request) -> std::optional<shell::AlertAnswer> {
        return request.buttons.size() - 1;
    });
    EXPECT_EQ(handle().alert({"Couldn’t open Wynd", "Home directory is unavailable.", {"OK"}, false}), 0u);
    EXPECT_EQ(handle().alert({"Quit Wynd Beta to open Wynd?", "", {"Quit & Reopen", "Cancel"}, true}), 1u);
}

TEST_F(AppTest, CloseRequestsCanBePreventedAndTheLastWindowAsksToExit) {
    std::vector<std::string> seen;
    shell::Builder builder;
    builder.on_window_event([&](shell::AppHandle&, const shell::WindowEvent& event) {
        if (std::holds_alternative<shell::CloseRequested>(event.event)) seen.push_back("hook close " + event.label);
    });
    start(std::move(builder));
    open_window("window");
    open_window("overlay", "/overlay.html");
    std::thread user([&] {
        ASSERT_TRUE(desktop->request_close("window"));  // hidden instead
        ASSERT_TRUE(desktop->request_close("overlay"));
        std::this_thread::sleep_for(20ms);
        desktop->request_quit();  // prevented once
        std::this_thread::sleep_for(20ms);
        desktop->request_quit();
    });
    int exit_requests = 0;
    int code = app->run([&](shell::AppHandle& app, const shell::RunEvent& event) {
        if (auto* window = std::get_if<shell::WindowEvent>(&event)) {
            if (auto* close = std::get_if<shell::CloseRequested>(&window->event)) {
                seen.push_back("run close " + window->label);
                if (window->label == "window") {
                    close->prevent();
                    (void)app.get_webview_window("window")->hide();
                }
            } else if (std::holds_alternative<shell::Destroyed>(window->event)) {
                seen.push_back("destroyed " + window->label);
            }
        } else if (auto* exit = std::get_if<shell::ExitRequested>(&event)) {
            if (++exit_requests == 1) exit->prevent();
            seen.push_back("exit requested");
        } else if (std::holds_alternative<shell::Exit>(event)) {
            seen.push_back("exit");
        }
    });
    user.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook close window", "run close window", "hook close overlay",
                                              "run close overlay", "destroyed overlay", "exit requested",
                                              "exit requested", "exit"}));
    EXPECT_FALSE(desktop->window("window")->visible);
}

TEST_F(AppTest, ClosingTheLastWindowEndsTheAppUnlessPrevented) {
    start();
    open_window();
    ASSERT_TRUE(desktop->request_close("window"));
    EXPECT_EQ(app->run(), 0);
    EXPECT_TRUE(desktop->windows().empty());
}

TEST_F(AppTest, SigtermAsksForAnOrderlyExit) {
    shell::Builder builder;
    builder.setup([](shell::AppHandle& app) -> Status {
        std::thread([] {
            std::this_thread::sleep_for(20ms);
            std::raise(SIGTERM);
        }).detach();
        (void)app;
        return base::ok();
    });
    start(std::move(builder));
    bool asked = false, exited = false;
    int code = app->run([&](shell::AppHandle&, const shell::RunEvent& event) {
        if (auto* request = std::get_if<shell::ExitRequested>(&event)) asked = !request->code.has_value();
        if (std::holds_alternative<shell::Exit>(event)) exited = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(exited);
}

TEST_F(AppTest, ARestartEndsTheLoopLikeAnExitAndIsRememberedOnlyWhenNotPrevented) {
    shell::Builder builder;
    builder.setup([](shell::AppHandle& app) -> Status {
        std::thread([app] {
            app.restart();  // prevented
            app.restart();
        }).detach();
        return base::ok();
    });
    start(std::move(builder));
    std::vector<std::string> seen;
    int code = app->run([&](shell::AppHandle&, const shell::RunEvent& event) {
        if (auto* request = std::get_if<shell::ExitRequested>(&event)) {
            seen.push_back("exit requested " + std::to_string(request->code.value_or(-1)));
            if (seen.size() == 1) request->prevent();
        }
        if (std::holds_alternative<shell::Exit>(event)) seen.push_back("exit");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"exit requested 0", "exit requested 0", "exit"}));
    EXPECT_TRUE(app->restart_requested());
}

TEST_F(AppTest, APreventedRestartLeavesAPlainExitAPlainExit) {
    shell::Builder builder;
    builder.setup([](shell::AppHandle& app) -> Status {
        std::thread([app] {
            app.restart();  // prevented
            app.exit(3);
        }).detach();
        return base::ok();
    });
    start(std::move(builder));
    int requests = 0;
    int code = app->run([&](shell::AppHandle&, const shell::RunEvent& event) {
        if (auto* request = std::get_if<shell::ExitRequested>(&event); request && ++requests == 1) request->prevent();
    });
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(app->restart_requested());
}

TEST_F(AppTest, AFailedSetupEndsTheLoopWithItsMessage) {
    shell::Builder builder;
    builder.setup([](shell::AppHandle&) -> Status { return base::fail("Missing updater verification key."); });
    start(std::move(builder));
    bool ready = false;
    ::testing::internal::CaptureStderr();
    int code = app->run([&](shell::AppHandle&, const shell::RunEvent& event) {
        ready = ready || std::holds_alternative<shell::Ready>(event);
    });
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ready);
    EXPECT_NE(err.find("Failed to setup app: Missing updater verification key."), std::string::npos);
}

// Opened URLs and reopens that come before the loop is ready (given at
// launch, or handed over while setup still runs) wait for Ready.
TEST_F(AppTest, OpenedUrlsAndReopenArriveAsRunEventsAfterReady) {
    start();
    open_window();
    desktop->open_urls({"wynd://open?x=1"});
    desktop->reopen();
    std::vector<std::string> seen;
    std::thread([&] {
        std::this_thread::sleep_for(20ms);
        handle().exit(0);
    }).detach();
    app->run([&](shell::AppHandle&, const shell::RunEvent& event) {
        if (auto* opened = std::get_if<shell::Opened>(&event)) seen.push_back("opened " + opened->urls.at(0));
        if (auto* reopen = std::get_if<shell::Reopen>(&event))
            seen.push_back(reopen->has_visible_windows ? "reopen visible" : "reopen hidden");
        if (std::holds_alternative<shell::Ready>(event)) seen.push_back("ready");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", "opened wynd://open?x=1", "reopen visible"}));
}

}  // namespace
}  // namespace wynd
