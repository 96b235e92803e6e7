// The command table and the dispatcher: the joined lists of the serving
// modules, their installation, names, threads, lookup, argument errors and
// the one answer per call.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <string>

#include "context/access_check.hpp"
#include "context/release_channel/channels.hpp"
#include "dispatch/command_table.hpp"
#include "interface/acknowledgements/shown.hpp"
#include "main/dispatch/core_commands.hpp"
#include "main/dispatch/wiring.hpp"
#include "support/headless_app.hpp"

using wynd::dispatch::Thread;
using wynd::shell::Json;
using wynd::testing::DispatchApp;

namespace {

// The 48 commands that run on the main thread; every other one is a task.
const std::set<std::string> kMainThread = {
    "developer_menu", "quit_required_update", "runtime_fetch_abort", "store_head", "store_read", "store_append",
    "store_checkpoint", "acknowledgements_shown", "appearance_read", "appearance_set",
    "window_report_display_failure", "window_set_traffic_lights_dimmed", "window_presence_followed",
    "window_set_open", "window_set_pinned", "window_read", "menu_bar_read", "menu_quit", "menu_edit_steps",
    "menu_edit_owner", "menu_render", "dock_set_badge", "dock_reset_icon", "dock_set_icon", "dock_read",
    "link_read", "skin_theme", "experimental_ui", "skin_reset", "skin_load", "skin_read",
    "islands_follow_pointer", "render_frame_identity", "focus_render_frame", "render_frame_move",
    "notification_dismiss", "app_restart", "update_install", "update_install_cancel", "marlo_pane_update",
    "network_read", "app_read", "set_frame_stacking", "lower_render_frames", "read_update_channel",
    "select_update_channel", "read_install_location", "read_update_state",
};

// A command of `thread` that no module has wired, for probe bodies. Once
// every command of the thread is wired, a capture command is freed for the
// probe (no test here calls those).
std::string unwired_command(Thread thread) {
    for (auto name : wynd::dispatch::unwired_commands())
        if (wynd::dispatch::find_command(name)->thread == thread) return std::string(name);
    const std::string freed = thread == Thread::async ? "capture_display" : "app_read";
    wynd::dispatch::unregister_body(freed);
    return freed;
}

class Dispatcher : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(wynd::dispatch::register_all_commands()); }
    DispatchApp app;
};

}  // namespace

TEST(CommandTable, Holds125UniqueNamesWithTheirThreads) {
    const auto commands = wynd::dispatch::all_commands();
    ASSERT_EQ(commands.size(), 125u);
    std::set<std::string_view> names;
    std::size_t main_count = 0;
    for (const auto& command : commands) {
        EXPECT_TRUE(names.insert(command.name).second) << "twice: " << command.name;
        EXPECT_GE(command.name.size(), 8u) << command.name;
        EXPECT_LE(command.name.size(), 37u) << command.name;
        bool main = command.thread == Thread::main;
        main_count += main;
        EXPECT_EQ(main, kMainThread.contains(std::string(command.name))) << command.name;
    }
    EXPECT_EQ(main_count, 48u);
}

TEST(CommandTable, NamesExactlyTheCommandsOfTheGrantTable) {
    std::set<std::string> granted;
    for (const auto& [key, entries] : wynd::context::builtin_grant_table().allowed)
        if (key.find(':') == std::string::npos) granted.insert(key);  // not a shell operation
    std::set<std::string> table;
    for (const auto& command : wynd::dispatch::all_commands()) table.insert(std::string(command.name));
    EXPECT_EQ(granted, table);
}

TEST(CommandTable, InstalledOnceInTheOrderOfTheJoinedLists) {
    ASSERT_TRUE(wynd::dispatch::register_all_commands());
    const auto joined = wynd::dispatch::all_commands();
    const auto installed = wynd::dispatch::command_table();
    ASSERT_EQ(installed.size(), joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(installed[i].name, joined[i].name);
        EXPECT_EQ(installed[i].thread, joined[i].thread) << joined[i].name;
        EXPECT_EQ(wynd::dispatch::find_command(joined[i].name), &installed[i]) << joined[i].name;
    }
}

// A bad list is refused whole, also after the table is installed: the
// installed table stays as it was.
TEST(CommandTable, InstallationRefusesABadListAndASecondOne) {
    const auto body = [](wynd::dispatch::Call& call) { call.ok(); };
    using List = std::vector<wynd::dispatch::Command>;
    struct Case {
        const char* what;
        List list;
        std::string error;
    } cases[] = {
        {"a name declared twice",
         List{{"probe_command", Thread::main, body}, {"other_command", Thread::main, body},
              {"probe_command", Thread::async, body}},
         "The command probe_command is declared twice."},
        {"a name too short", List{{"probe_command", Thread::main, body}, {"probe_7", Thread::main, body}},
         "The command name probe_7 is not 8 to 37 characters long."},
        {"a name too long", List{{std::string_view("probe_command_with_a_name_of_38_bytes_"), Thread::async, body}},
         "The command name probe_command_with_a_name_of_38_bytes_ is not 8 to 37 characters long."},
        {"a command without a handler", List{{"probe_command", Thread::async, nullptr}},
         "The command probe_command was given no handler."},
    };
    for (auto& c : cases) {
        auto installed = wynd::dispatch::install_commands(std::move(c.list));
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.error(), c.error) << c.what;
        EXPECT_EQ(wynd::dispatch::find_command("probe_command"), nullptr) << c.what;
    }

    ASSERT_TRUE(wynd::dispatch::register_all_commands());
    auto again = wynd::dispatch::install_commands(List{{"probe_command", Thread::main, body}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The commands are installed already.");
    EXPECT_EQ(wynd::dispatch::find_command("probe_command"), nullptr);
    EXPECT_EQ(wynd::dispatch::command_table().size(), 125u);
}

TEST(CommandTable, ListsTheCommandsStillUnwired) {
    ASSERT_TRUE(wynd::dispatch::register_all_commands());
    auto unwired = wynd::dispatch::unwired_commands();
    for (std::string_view wired : {"developer_menu", "acknowledgements_shown", "window_set_traffic_lights_dimmed",
                                   "window_presence_followed"})
        EXPECT_EQ(std::count(unwired.begin(), unwired.end(), wired), 0) << wired;
    std::string list;
    for (auto name : unwired) list += std::string(name) + " ";
    RecordProperty("unwired", list);
    std::printf("%zu of 125 commands are not wired yet: %s\n", unwired.size(), list.c_str());
}

TEST(CommandTable, RegistrationRefusesUnknownAndRepeatedNames) {
    EXPECT_FALSE(wynd::dispatch::register_body("no_such_command", [](wynd::dispatch::Call&) {}));
    ASSERT_TRUE(wynd::dispatch::register_all_commands());
    auto again = wynd::dispatch::register_body("developer_menu", [](wynd::dispatch::Call&) {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The command developer_menu is already wired.");
}

TEST_F(Dispatcher, LeavesNamesOutsideTheTableUnhandledAndUnanswered) {
    for (std::string name : {std::string("Menu_quit"), std::string("menu_quiT"), std::string("menu_qui"),
                             std::string("menu_quit "), std::string("quit"), std::string(38, 'a'),
                             std::string("acknowledgements_show"), std::string("store_hea")}) {
        auto answer = app.dispatch(DispatchApp::request(name));
        EXPECT_FALSE(answer.handled) << name;
        EXPECT_TRUE(answer.untouched) << name;  // the shell answers with its not-found text
    }
}

TEST_F(Dispatcher, LeavesACommandWithoutABodyUnhandled) {
    const std::string unwired_name = unwired_command(Thread::async);
    const std::vector<std::string_view> unwired = {unwired_name};
    auto answer = app.dispatch(DispatchApp::request(std::string(unwired.front())));
    EXPECT_FALSE(answer.handled);
    EXPECT_TRUE(answer.untouched);
    // Through the bridge the page gets the shell's not-found text.
    std::string name(unwired.front());
    auto bridged = app.bridge(DispatchApp::request(name, Json::object(), "window")).get();
    EXPECT_FALSE(bridged.ok);
    EXPECT_TRUE(bridged.body == wynd::shell::Body(Json("Command " + name + " not found")) ||
                bridged.body == wynd::shell::Body(Json("Command " + name + " not allowed by ACL")))
        << std::get<Json>(bridged.body);
}

TEST_F(Dispatcher, ArgumentErrorsNameTheCommandAndTheKeyAndSkipTheBody) {
    wynd::acknowledgements::SHOWN.store(false);
    struct Case {
        wynd::shell::Body payload;
        std::string key;
    } cases[] = {
        {Json::object(), "open"},
        {Json{{"open", "yes"}}, "open"},
        {Json{{"open", 1}}, "open"},
        {wynd::shell::Bytes{1, 2}, "open"},
        {Json::array({true}), "open"},
    };
    for (auto& c : cases) {
        auto answer = app.dispatch(DispatchApp::request("acknowledgements_shown", c.payload));
        ASSERT_TRUE(answer.handled);
        ASSERT_TRUE(answer.ready()) << "a synchronous call is answered before dispatch returns";
        auto response = answer.get();
        ASSERT_FALSE(response.ok);
        auto text = std::get<Json>(response.body).get<std::string>();
        EXPECT_NE(text.find("acknowledgements_shown"), std::string::npos) << text;
        EXPECT_NE(text.find(c.key), std::string::npos) << text;
    }
    EXPECT_FALSE(wynd::acknowledgements::SHOWN.load());

    auto shown = app.dispatch(DispatchApp::request("acknowledgements_shown", Json{{"open", true}})).get();
    EXPECT_TRUE(shown.ok);
    EXPECT_EQ(std::get<Json>(shown.body), Json(nullptr));
    EXPECT_TRUE(wynd::acknowledgements::SHOWN.load());
    app.dispatch(DispatchApp::request("acknowledgements_shown", Json{{"open", false}})).get();
    EXPECT_FALSE(wynd::acknowledgements::SHOWN.load());
}

TEST_F(Dispatcher, TrafficLightsAnswerOnlyTheMainWindow) {
    auto own = app.dispatch(DispatchApp::request("window_set_traffic_lights_dimmed", Json{{"dimmed", true}})).get();
    EXPECT_TRUE(own.ok);
    auto overlay = app.dispatch(DispatchApp::request("window_set_traffic_lights_dimmed", Json{{"dimmed", true}},
                                                     "overlay"))
                       .get();
    EXPECT_FALSE(overlay.ok);
    EXPECT_EQ(std::get<Json>(overlay.body), Json("Only Window dims its own traffic lights"));
    auto missing = app.dispatch(DispatchApp::request("window_set_traffic_lights_dimmed")).get();
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(std::get<Json>(missing.body).get<std::string>().find("dimmed"), std::string::npos);
}

TEST_F(Dispatcher, DeveloperMenuFollowsTheSwitchAndNotTheStubAlone) {
    ::setenv("WYND_MARLO_STUB", "1", 1);
    auto with_stub = app.dispatch(DispatchApp::request("developer_menu")).get();
    ::unsetenv("WYND_MARLO_STUB");
    auto without_stub = app.dispatch(DispatchApp::request("developer_menu")).get();
    bool switch_on = wynd::release_channel::feature_enabled("marloSimulate");
    EXPECT_EQ(std::get<Json>(with_stub.body), Json(switch_on));
    EXPECT_EQ(std::get<Json>(without_stub.body), Json(false));  // no account grants are confirmed
}

// Asynchronous commands run as tasks: the dispatch returns before the answer,
// and a later call may be answered first.
TEST_F(Dispatcher, AsynchronousCallsRunAsTasksAndMayAnswerOutOfOrder) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::string name = unwired_command(Thread::async);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(wynd::dispatch::register_body(name, [&, released](wynd::dispatch::Call& call) {
        ++started;
        auto hold = call.arg<bool>("hold");
        if (!hold) return call.fail(hold.error());
        if (*hold) released.wait();
        call.ok(*hold ? "first" : "second");
    }));
    auto first = app.dispatch(DispatchApp::request(name, Json{{"hold", true}}));
    auto second = app.dispatch(DispatchApp::request(name, Json{{"hold", false}}));
    EXPECT_TRUE(first.handled);
    EXPECT_TRUE(second.handled);
    EXPECT_EQ(std::get<Json>(second.get().body), Json("second"));
    EXPECT_FALSE(first.ready());
    release.set_value();
    EXPECT_EQ(std::get<Json>(first.get().body), Json("first"));
    wynd::dispatch::unregister_body(name);
}

TEST_F(Dispatcher, AnExceptionInABodyBecomesItsErrorAndIsAnsweredOnce) {
    std::string name = unwired_command(Thread::main);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(wynd::dispatch::register_body(name, [](wynd::dispatch::Call& call) -> void {
        // The JSON library's own text is for programmers: it stays out.
        if (call.request().json() && call.request().json()->contains("json")) (void)Json(1).get<std::string>();
        throw std::runtime_error("the store is gone");
    }));
    auto answer = app.dispatch(DispatchApp::request(name)).get();
    auto library = app.dispatch(DispatchApp::request(name, Json{{"json", true}})).get();
    wynd::dispatch::unregister_body(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(std::get<Json>(answer.body), Json("The command " + name + " failed: the store is gone"));
    EXPECT_FALSE(library.ok);
    EXPECT_EQ(std::get<Json>(library.body), Json("The command " + name + " failed."));
}

TEST_F(Dispatcher, TheBridgeChecksGrantsBeforeTheDispatcher) {
    // A wrong-case name is refused by the grant check.
    auto wrong_case = app.bridge(DispatchApp::request("Menu_quit")).get();
    EXPECT_EQ(std::get<Json>(wrong_case.body), Json("Command Menu_quit not allowed by ACL"));
    // A remote page may not call a command granted to own pages only.
    auto remote = app.bridge(DispatchApp::request("acknowledgements_shown", Json{{"open", true}}, "window",
                                                  "https://evil.example/"))
                      .get();
    EXPECT_FALSE(remote.ok);
    auto own = app.bridge(DispatchApp::request("acknowledgements_shown", Json{{"open", false}})).get();
    EXPECT_TRUE(own.ok);
}
