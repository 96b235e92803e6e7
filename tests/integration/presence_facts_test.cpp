// Presence facts as the runtime stand-in reads them: the windows `window`
// and `overlay` on the headless desktop, changed as the user and the system
// change them.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/temp_dir.hpp"
#include "integration/support/permission_app.hpp"
#include "integration/support/startup_desktop.hpp"
#include "observation/presence_telemetry/presence.hpp"

namespace wynd::testing {
namespace {

using Lines = std::vector<std::string>;

std::string fact(const char* action, const char* surface) { return presence_telemetry::line(action, surface); }

TEST(PresenceFacts, EveryLastStateAndPresenceChoosesItsActions) {
    using Actions = std::vector<std::string_view>;
    struct Cell {
        const char* last;
        Actions hidden, shown, focused;
    };
    const Cell table[] = {
        {"unknown", {"hidden"}, {"shown", "blurred"}, {"shown", "focused"}},
        {"hidden", {}, {"shown", "blurred"}, {"shown", "focused"}},
        {"shown", {"hidden"}, {"blurred"}, {"focused"}},
        {"focused", {"blurred", "hidden"}, {"blurred"}, {}},
        {"blurred", {"hidden"}, {}, {"focused"}},
    };
    for (const auto& cell : table) {
        SCOPED_TRACE(cell.last);
        EXPECT_EQ(presence_telemetry::changes(cell.last, "hidden"), cell.hidden);
        EXPECT_EQ(presence_telemetry::changes(cell.last, "shown"), cell.shown);
        EXPECT_EQ(presence_telemetry::changes(cell.last, "focused"), cell.focused);
    }
}

class Presence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.app->create_window({.label = "overlay", .url = OWN_PAGE, .visible = false}));
        ASSERT_TRUE(t.app->create_window({.label = "window", .url = OWN_PAGE}));
        t.app->turn_loop_for(std::chrono::milliseconds(20));
        presence_telemetry::resume(*t.app);
        (void)t.lines();
    }
    // Lets posted desktop changes and the notes they cause run.
    void settle() { t.app->turn_loop_for(std::chrono::milliseconds(50)); }

    PermissionApp t;
};

TEST_F(Presence, ChangesOfTheWindowsSendTheirLinesInOrder) {
    // The window shown and focused, the application active.
    ASSERT_TRUE(t.desktop->focus_window("window"));
    presence_telemetry::resume(*t.app);
    EXPECT_EQ(t.lines(), (Lines{fact("hidden", "compact"), fact("shown", "expanded"), fact("focused", "expanded")}));
    presence_telemetry::note(*t.app, "window");
    EXPECT_EQ(t.lines(), Lines{}) << "no change, no line";

    // Minimized while focused.
    ASSERT_TRUE(t.desktop->set_window_minimized("window", true));
    settle();
    presence_telemetry::note(*t.app, "window");
    EXPECT_EQ(t.lines(), (Lines{fact("blurred", "expanded"), fact("hidden", "expanded")}));

    // The hidden overlay noted while hidden: nothing; shown while the
    // application is inactive: shown, then blurred.
    t.desktop->set_application_active(false);
    settle();
    (void)t.lines();
    presence_telemetry::note(*t.app, "overlay");
    EXPECT_EQ(t.lines(), Lines{});
    ASSERT_TRUE(t.desktop->show_window("overlay"));
    presence_telemetry::note(*t.app, "overlay");
    EXPECT_EQ(t.lines(), (Lines{fact("shown", "compact"), fact("blurred", "compact")}));

    presence_telemetry::note(*t.app, "main");
    EXPECT_EQ(t.lines(), Lines{}) << "the remote interface's window is no surface";
}

TEST_F(Presence, TheDesktopsActivityAndMinimizingNoteTheOverlayThenTheWindow) {
    ASSERT_TRUE(t.desktop->show_window("overlay"));
    ASSERT_TRUE(t.desktop->focus_window("window"));
    presence_telemetry::observe(*t.app);
    (void)t.lines();
    t.desktop->set_application_active(false);
    settle();
    EXPECT_EQ(t.lines(), Lines{fact("blurred", "expanded")}) << "deactivated: the window stays visible, only blurred";
    ASSERT_TRUE(t.desktop->focus_window("overlay"));
    settle();
    EXPECT_EQ(t.lines(), Lines{fact("focused", "compact")}) << "focusing activates the application";
    ASSERT_TRUE(t.desktop->set_window_minimized("overlay", true));
    settle();
    EXPECT_EQ(t.lines(), (Lines{fact("blurred", "compact"), fact("hidden", "compact")}));
    presence_telemetry::observe(*t.app);
    EXPECT_EQ(t.lines(), Lines{}) << "observing again adds no second observer";
    ASSERT_TRUE(t.desktop->set_window_minimized("overlay", false));
    settle();
    EXPECT_EQ(t.lines(), (Lines{fact("shown", "compact"), fact("blurred", "compact")})) << "once, not twice";

    // Both surfaces forgotten: one change notes the overlay, then the window.
    (*t.runtime->boot.lock())->starting = true;
    presence_telemetry::resume(*t.app);
    (*t.runtime->boot.lock())->starting = false;
    t.desktop->set_application_active(false);
    settle();
    EXPECT_EQ(t.lines(), (Lines{fact("shown", "compact"), fact("blurred", "compact"), fact("shown", "expanded"),
                                fact("blurred", "expanded")}));
}

TEST_F(Presence, NothingIsReadOrRememberedWhileTheRuntimeStarts) {
    ASSERT_TRUE(t.desktop->focus_window("window"));
    (*t.runtime->boot.lock())->starting = true;
    presence_telemetry::resume(*t.app);
    presence_telemetry::note(*t.app, "window");
    EXPECT_EQ(t.lines(), Lines{});
    (*t.runtime->boot.lock())->starting = false;
    presence_telemetry::note(*t.app, "window");
    EXPECT_EQ(t.lines(), (Lines{fact("shown", "expanded"), fact("focused", "expanded")}));
    presence_telemetry::resume(*t.app);
    EXPECT_EQ(t.lines(), (Lines{fact("hidden", "compact"), fact("shown", "expanded"), fact("focused", "expanded")}))
        << "resume sends the whole presence again";
}

TEST_F(Presence, ALineTheRuntimeCouldNotTakeIsSentByTheNextNote) {
    ASSERT_TRUE(t.desktop->focus_window("window"));
    presence_telemetry::resume(*t.app);
    (void)t.lines();
    ASSERT_TRUE(t.desktop->hide_window("window"));
    {
        auto held = t.runtime->host.lock();  // publish gives up at once
        presence_telemetry::note(*t.app, "window");
    }
    EXPECT_EQ(t.lines(), Lines{});
    presence_telemetry::note(*t.app, "window");
    EXPECT_EQ(t.lines(), (Lines{fact("blurred", "expanded"), fact("hidden", "expanded")}));
}

TEST_F(Presence, TheLinesOfOneChangeGoOutTogetherOrNotAtAll) {
    ASSERT_TRUE(t.desktop->show_window("overlay"));
    t.desktop->set_application_active(false);
    settle();
    (*t.runtime->boot.lock())->starting = true;
    presence_telemetry::resume(*t.app);  // both surfaces unknown
    (*t.runtime->boot.lock())->starting = false;
    {
        // Another writer (the link writer, the snapshot writer) is busy on
        // the runtime's input.
        RuntimeInput input = (**t.runtime->host.lock())->input();
        auto busy = input->lock();
        presence_telemetry::note(*t.app, "overlay");
    }
    EXPECT_EQ(t.lines(), Lines{}) << "neither line, not a lone shown";
    presence_telemetry::note(*t.app, "overlay");
    EXPECT_EQ(t.lines(), (Lines{fact("shown", "compact"), fact("blurred", "compact")}))
        << "the surface stayed unknown, so the next note sends the whole change";
}

TEST_F(Presence, AWorkerThreadNoteAfterADeactivationSendsBlurred) {
    ASSERT_TRUE(t.desktop->focus_window("window"));
    presence_telemetry::resume(*t.app);
    (void)t.lines();
    t.desktop->set_application_active(false);
    settle();
    // Off the main thread the application counts as active; the window has
    // lost its focus with the application.
    auto noted = std::async(std::launch::async, [&] { presence_telemetry::note(*t.app, "window"); });
    while (noted.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) settle();
    EXPECT_EQ(t.lines(), Lines{fact("blurred", "expanded")});
}

// The actions a surface received, in order.
Lines actions_of(const std::string& record, const std::string& surface) {
    Lines actions;
    std::istringstream lines(record);
    for (std::string text; std::getline(lines, text);) {
        auto line = nlohmann::json::parse(text, nullptr, false);
        if (!line.is_object() || line.value("type", "") != "presence") continue;
        if (line["fact"]["surface"] == surface) actions.push_back(line["fact"]["action"]);
    }
    return actions;
}

// Whether `actions` is one note's change after another, each a whole row
// of the table from the state the earlier ones left.
bool whole_changes(const Lines& actions) {
    std::string last = "unknown";
    for (std::size_t at = 0; at < actions.size();) {
        bool matched = false;
        for (const char* now : {"hidden", "shown", "focused"}) {
            const auto change = presence_telemetry::changes(last, now);
            if (change.empty() || at + change.size() > actions.size()) continue;
            if (!std::equal(change.begin(), change.end(), actions.begin() + static_cast<std::ptrdiff_t>(at))) continue;
            at += change.size();
            last = std::string(change.back());
            matched = true;
            break;
        }
        if (!matched) return false;
    }
    return true;
}

TEST(PresenceAtStart, EachSurfaceHearsWholeChangesFromItsFirstLine) {
    // The desktop's own starts: the runtime gets ready while the windows
    // open and the link writer sends its first lines.
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        TempDir dir("wynd-presence-start");
        const auto bundle = make_entry_bundle(dir.path());
        StartupDesktop desktop(dir.path(), bundle, "desktop");
        ASSERT_TRUE(desktop.connect()) << desktop.log();
        ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
        // Both surfaces are usually told about once the boot settled.
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             (actions_of(desktop.record(), "compact").empty() || actions_of(desktop.record(), "expanded").empty()) &&
             std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(desktop.ask({{"op", "quit"}}).contains("ok"));
        const auto ended = desktop.process().wait(patience);
        ASSERT_TRUE(ended) << desktop.log();
        // Presence lines are best effort: a change noted while the
        // runtime's input is busy goes unsaid, whole. What is said is whole.
        for (const char* surface : {"compact", "expanded"}) {
            const Lines actions = actions_of(desktop.record(), surface);
            EXPECT_TRUE(whole_changes(actions)) << surface << ": " << ::testing::PrintToString(actions);
        }
    }
}

}  // namespace
}  // namespace wynd::testing
