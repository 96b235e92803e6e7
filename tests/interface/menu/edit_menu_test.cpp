// Edit › Undo and Redo taken over by a focused Lantern page whose Board
// owns undo history, and dimmed while the Edit menu is open.

#include <gtest/gtest.h>

#include "interface/edit_history/edit_history.hpp"
#include "interface/edit_menu_dimming/dimming.hpp"
#include "support/menu_app.hpp"

namespace wynd {
namespace {

using testing::MenuApp;
using Titles = std::vector<std::string>;

struct EditMenu : ::testing::Test {
    MenuApp t;

    // The Edit submenu's Undo and Redo: "system" or the custom ids.
    std::string pair() {
        std::string out;
        for (const auto& item : t.submenu("Edit")) {
            if (item["title"] != "Undo" && item["title"] != "Redo") continue;
            out += (out.empty() ? "" : " ") + (item["kind"] == "predefined" ? "system" : item["id"].get<std::string>());
        }
        return out;
    }
    void focus(const std::optional<std::string>& responder) {
        t.menus().set_first_responder({responder.value_or("")});
        edit_history::reconcile(t.handle());
    }
    void report(const std::string& label, bool board) {
        ASSERT_TRUE(edit_history::heard(t.handle(), label, board));
        t.app.turn();
    }
    Titles sent() {
        Titles out;
        for (const auto& action : t.menus().sent())
            out.push_back(action.action == platform::EditAction::undo ? "undo" : "redo");
        return out;
    }
    std::string asked(const std::string& label) {
        for (const auto& entry : t.desktop().take_evaluations(label))
            if (entry.contains("evaluate")) return entry["evaluate"].get<std::string>();
        return "";
    }
};

// One row per situation: the focused web view, the page that reported and
// what it said, and whether the remote interface is current, a switch runs
// or an update is required.
TEST_F(EditMenu, TheFocusedBoardPageTakesThePairOnlyWhenNothingRefusesIt) {
    struct Case {
        const char* focused;  // "" for something that is no web view
        const char* reporter;
        bool board;
        bool remote;
        bool switching;
        bool blocked;
        const char* shown;
    } cases[] = {
        {"overlay", "overlay", true, false, false, false, "edit:undo edit:redo"},
        {"window", "window", true, false, false, false, "edit:undo edit:redo"},
        {"overlay", "overlay", false, false, false, false, "system system"},
        {"window", "overlay", true, false, false, false, "system system"},
        {"", "overlay", true, false, false, false, "system system"},
        {"main", "main", true, false, false, false, "system system"},
        {"overlay", "overlay", true, true, false, false, "system system"},
        {"overlay", "overlay", true, false, true, false, "system system"},
        {"overlay", "overlay", true, false, false, true, "system system"},
    };
    ASSERT_TRUE(t.handle().create_window({.label = "main", .url = "https://ui.example.com/"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focused) + " / " + c.reporter);
        report(c.reporter, c.board);
        t.set_remote_current(c.remote);
        skin::TRANSITIONING.store(c.switching);
        t.block(c.blocked);
        focus(std::string(c.focused));
        EXPECT_EQ(pair(), c.shown);
        // Everything back as it was: the system items return.
        t.set_remote_current(false);
        skin::TRANSITIONING.store(false);
        t.block(false);
        edit_history::forget(t.handle(), c.reporter);
        t.app.turn();
        EXPECT_EQ(pair(), "system system");
    }
}

TEST_F(EditMenu, ACustomItemAsksThePageAndFallsBackWhileTheAskedViewStillHasTheFocus) {
    report("overlay", true);
    focus("overlay");
    ASSERT_EQ(pair(), "edit:undo edit:redo");
    (void)t.desktop().take_evaluations("overlay");

    // The page claims it: nothing else happens.
    ASSERT_TRUE(t.desktop().set_page_answer("overlay", shell::Json("board")));
    ASSERT_TRUE(t.menus().click("edit:undo"));
    t.app.turn();
    EXPECT_EQ(asked("overlay"),
              "(function(){const request=new CustomEvent('wynd:edit-history',{cancelable:true,detail:'undo'});"
              "window.dispatchEvent(request);return request.defaultPrevented?'board':'system';})();");
    EXPECT_TRUE(sent().empty());

    // It does not: the system's redo goes to the web view still focused.
    ASSERT_TRUE(t.desktop().set_page_answer("overlay", shell::Json("system")));
    ASSERT_TRUE(t.menus().click("edit:redo"));
    t.app.turn();
    EXPECT_NE(asked("overlay").find("detail:'redo'"), std::string::npos);
    EXPECT_EQ(sent(), (Titles{"redo"}));

    // The focus moved before the answer came: nothing is sent.
    ASSERT_TRUE(t.desktop().set_scripts_hang("overlay", true));
    ASSERT_TRUE(t.menus().click("edit:undo"));
    t.menus().set_first_responder({""});
    ASSERT_TRUE(t.desktop().set_scripts_hang("overlay", false));
    t.app.turn();
    EXPECT_EQ(sent(), (Titles{"redo"}));
    EXPECT_EQ(pair(), "system system");  // the reconcile after the answer

    // A custom item still shown while an update is required goes straight to
    // the system.
    focus("overlay");
    t.block(true);
    ASSERT_TRUE(t.menus().click("edit:undo"));
    t.app.turn();
    EXPECT_EQ(sent(), (Titles{"redo", "undo"}));
    EXPECT_EQ(pair(), "system system");
}

TEST_F(EditMenu, APageThatStartsLoadingLosesItsReport) {
    report("window", true);
    focus("window");
    ASSERT_EQ(pair(), "edit:undo edit:redo");
    ASSERT_TRUE(t.desktop().page_navigated("window", t.handle().page_url("/window.html")));
    t.app.turn();
    EXPECT_EQ(pair(), "system system");
}

TEST_F(EditMenu, AFailedInsertIsOneLineAndTheNextReconcileCompletesTheSwap) {
    report("overlay", true);
    t.menus().fail_inserts(1);
    focus("overlay");
    EXPECT_EQ(pair(), "system system");
    EXPECT_NE(t.lines.text().find("Wynd could not swap Edit \u203a Undo: The desktop refused the menu item."),
              std::string::npos);
    focus("overlay");
    EXPECT_EQ(pair(), "edit:undo edit:redo");

    // Half-way: Undo swapped, Redo refused; the next reconcile finishes it.
    focus("");
    ASSERT_EQ(pair(), "system system");
    t.menus().fail_inserts(1, 1);
    focus("overlay");
    EXPECT_EQ(pair(), "edit:undo system");
    focus("overlay");
    EXPECT_EQ(pair(), "edit:undo edit:redo");
}

TEST(EditMenuInstall, AnEditMenuWithoutUndoIsNeverChanged) {
    testing::StartupApp app;
    auto& menus = app.desktop().menus();
    auto bar = menus.new_menu();
    auto edit = menus.new_menu();
    ASSERT_TRUE(edit->append(platform::Menus::predefined(platform::PredefinedAction::redo, "Redo")));
    ASSERT_TRUE(bar->append(platform::Menus::submenu("", "Edit", edit)));
    menus.set_menu_bar(bar);
    ASSERT_TRUE(edit_history::install(app.handle(), *bar));
    ASSERT_TRUE(edit_history::heard(app.handle(), "overlay", true));
    menus.set_first_responder({"overlay"});
    app.turn();
    edit_history::reconcile(app.handle());
    EXPECT_EQ(testing::MenuApp::titles(headless::HeadlessMenus::to_json(*edit)), (Titles{"Redo"}));
    EXPECT_EQ(edit->items()[0]->kind(), platform::MenuItemKind::predefined);
}

TEST_F(EditMenu, TheOpenEditMenuDimsWhatThePageSaidIsMissingAndClosingEnablesBoth) {
    report("overlay", true);
    focus("overlay");
    auto states = [&] {
        std::string out;
        for (const auto& item : t.submenu("Edit"))
            if (item["id"] == "edit:undo" || item["id"] == "edit:redo")
                out += (out.empty() ? "" : " ") + std::string(item["enabled"].get<bool>() ? "on" : "off");
        return out;
    };
    struct Case {
        std::optional<bool> undo;
        std::optional<bool> redo;
        bool recorded;
        const char* open;
    } cases[] = {
        {false, true, true, "off on"},
        {std::nullopt, false, true, "on off"},
        {false, false, true, "off off"},
        {std::nullopt, std::nullopt, true, "on on"},
        {false, false, false, "on on"},  // no record: both enabled
    };
    for (const auto& c : cases) {
        if (c.recorded) ASSERT_TRUE(edit_menu_dimming::heard(t.handle(), "overlay", {c.undo, c.redo}));
        else edit_menu_dimming::forget(t.handle(), "overlay");
        t.app.turn();
        EXPECT_EQ(states(), "on on");  // nothing changes until the menu opens
        ASSERT_TRUE(t.menus().find_path({"Edit"}));
        t.menus().find_path({"Edit"})->submenu()->will_open();
        EXPECT_EQ(states(), c.open);
        t.menus().find_path({"Edit"})->submenu()->did_close();
        EXPECT_EQ(states(), "on on");
    }
    // The system items shown: opening enables the custom ones, wherever they are.
    ASSERT_TRUE(edit_menu_dimming::heard(t.handle(), "overlay", {false, false}));
    focus("");
    t.menus().find_path({"Edit"})->submenu()->will_open();
    auto custom = edit_history::custom_items(t.handle());
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->first->enabled());
    EXPECT_TRUE(custom->second->enabled());
}

}  // namespace
}  // namespace wynd
