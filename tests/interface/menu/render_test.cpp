// The status-item menu rendered by Lantern's leading overlay page, and the
// menu commands queued for and delivered to that page.

#include <gtest/gtest.h>

#include "interface/menu/menu.hpp"
#include "overlay/displays/displays.hpp"
#include "support/menu_app.hpp"

namespace wynd {
namespace {

using testing::MenuApp;
using Titles = std::vector<std::string>;

bool overlays_shown(MenuApp& t) { return t.handle().state<displays::visibility::Visibility>().visible.load(); }

TEST(MenuRender, BuildsTheStatusItemMenuFromThePagesItems) {
    MenuApp t;
    ASSERT_TRUE(t.render({{t.item("one", "a", "One", true), t.item("two", "a", "Two", false, false, "CmdOrCtrl+K"),
                           t.item("three", "b", "Three", false, true, "no such key"), t.item("four", "a", "Four")},
                          true}));
    const auto menu = t.tray_menu();
    EXPECT_EQ(MenuApp::titles(menu), (Titles{"One", "Two (Ctrl+K)", "-", "Three", "-", "Four"}));
    EXPECT_EQ(menu[0]["kind"], "check");
    EXPECT_TRUE(menu[0]["checked"].get<bool>());
    EXPECT_FALSE(menu[1]["enabled"].get<bool>());
    EXPECT_EQ(menu[3]["id"], "three");

    ASSERT_TRUE(t.render({{}, true}));
    EXPECT_EQ(t.tray_menu(), shell::Json::array());
}

TEST(MenuRender, RefusesCallersAndStatesInTheirOrder) {
    struct Case {
        const char* caller;
        bool remote;
        bool switching;
        bool without_item;
        const char* error;
    } cases[] = {
        {"overlay", true, false, false, "Lantern is not active"},
        {"overlay", false, true, false, "Lantern is not active"},
        {"window", false, false, false, "Only the current leader can render the menu"},
        {"main", false, false, false, "Not a Lantern frame"},
        {"overlay", false, false, true, "Menu bar icon unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        MenuApp t;
        t.set_remote_current(c.remote);
        skin::TRANSITIONING.store(c.switching);
        if (c.without_item) t.desktop().status_items().remove("wynd-overlay");
        auto rendered = t.render({{t.item("x", "a", "X")}, true}, c.caller);
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error(), c.error);
        if (!c.without_item) {
            EXPECT_EQ(MenuApp::titles(t.tray_menu()), (Titles{"Open Wynd", "-", "Quit Wynd"}));
        }
        skin::TRANSITIONING.store(false);
    }
}

TEST(MenuRender, OmittedShortcutsAndAppMenuClearWhatTheLastRenderSet) {
    MenuApp t;
    ASSERT_TRUE(t.render({{},
                          true,
                          {{"find", "CmdOrCtrl+Shift+F"}},
                          {t.item("developer:debug-messages", "d", "Debug", true),
                           t.item("toolbar:toggle", "w", "Toolbar", true, true)}}));
    EXPECT_EQ(t.desktop().global_shortcuts().registered().size(), 1u);
    EXPECT_TRUE((*t.handle().state<menu::Delivery>().record.lock())->debug);
    auto toolbar = t.submenu("Window")[0];
    EXPECT_TRUE(toolbar["checked"].get<bool>());
    EXPECT_TRUE(toolbar["enabled"].get<bool>());

    auto parsed = menu::read_render_request(shell::Json::parse(R"({"items":[],"visible":true,"extra":1})"));
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_TRUE(t.render(*parsed));
    EXPECT_TRUE(t.desktop().global_shortcuts().registered().empty());
    EXPECT_FALSE((*t.handle().state<menu::Delivery>().record.lock())->debug);
    EXPECT_TRUE(t.submenu("Window")[0]["checked"].get<bool>());  // no appMenu: untouched
}

TEST(MenuRender, ArgumentsAreReadStrictlyButUndeclaredKeysAreIgnored) {
    struct Case {
        const char* arguments;
        const char* error;  // empty: reads
    } cases[] = {
        {R"({"items":[{"id":"a","group":"g","label":"A","selected":false,"enabled":true,"shortcut":null,"x":1}],
             "visible":false,"shortcuts":null,"appMenu":null})", ""},
        {R"({"visible":true})", "Missing items."},
        {R"({"items":[]})", "Missing visible."},
        {R"({"items":[{"id":"a","group":"g","label":"A","selected":false}],"visible":true})",
         "Missing items[0].enabled."},
        {R"({"items":[{"id":"a","group":"g","label":"A","selected":"no","enabled":true}],"visible":true})",
         "items[0].selected must be a boolean."},
        {R"({"items":[],"visible":true,"shortcuts":[{"id":"a"}]})", "Missing shortcuts[0].accelerator."},
        {R"({"items":[],"visible":true,"appMenu":[{"id":7}]})", "appMenu[0].id must be a text."},
    };
    for (const auto& c : cases) {
        auto read = menu::read_render_request(shell::Json::parse(c.arguments));
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(read) << c.arguments << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.arguments;
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

TEST(MenuRender, TheOverlaysVisibilityIsAppliedOnceAndNotWhileTheBootDefersAnActivation) {
    struct Case {
        bool deferred;
        bool visible;
        bool applied;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.deferred ? "deferred " : "") + (c.visible ? "visible" : "hidden"));
        MenuApp t;
        if (c.deferred) t.defer_activation();
        t.handle().state<displays::visibility::Visibility>().visible.store(!c.visible);
        ASSERT_TRUE(t.render({{}, c.visible}));
        EXPECT_EQ(overlays_shown(t) == c.visible, c.applied);
        // The same visibility again is not applied again; a change is.
        t.handle().state<displays::visibility::Visibility>().visible.store(!c.visible);
        ASSERT_TRUE(t.render({{}, c.visible}));
        EXPECT_EQ(overlays_shown(t), !c.visible);
        ASSERT_TRUE(t.render({{}, !c.visible}));
        EXPECT_EQ(overlays_shown(t), !c.visible);
    }
}

TEST(MenuDelivery, CommandsChosenBeforeTheFirstRenderArriveInOrderAfterIt) {
    MenuApp t;
    ASSERT_TRUE(t.menus().click("settings:toggle"));
    ASSERT_TRUE(t.menus().click("settings:open-updates"));
    EXPECT_TRUE(t.commands("overlay").empty());
    ASSERT_TRUE(t.render({{t.item("pick", "a", "Pick")}, true}));
    EXPECT_EQ(t.commands("overlay"), (Titles{"settings:toggle", "settings:open-updates"}));

    // Rendered: a status-item choice reaches the page at once, its id as the
    // event's detail, quotes and all.
    ASSERT_TRUE(t.render({{t.item(R"(say:"hi")", "a", "Say")}, true}));
    ASSERT_TRUE(t.menus().click(R"(say:"hi")"));
    EXPECT_EQ(t.commands("overlay"), (Titles{R"(say:"hi")"}));
}

TEST(MenuDelivery, AReloadingPageGetsItsCommandsAfterItRendersAgainAndAResetDropsThem) {
    MenuApp t;
    ASSERT_TRUE(t.render({{t.item("pick", "a", "Pick")}, true}));
    menu::page_loading(t.handle(), "overlay");
    // The status item keeps the items it showed.
    EXPECT_EQ(MenuApp::titles(t.tray_menu()), (Titles{"Pick"}));
    ASSERT_TRUE(t.menus().click("pick"));
    EXPECT_TRUE(t.commands("overlay").empty());
    ASSERT_TRUE(t.render({{t.item("pick", "a", "Pick")}, true}));
    EXPECT_EQ(t.commands("overlay"), (Titles{"pick"}));

    menu::page_loading(t.handle(), "overlay");
    menu::enqueue(t.handle(), "lost");
    ASSERT_TRUE(menu::reset(t.handle()));
    ASSERT_TRUE(t.render({{}, true}));
    EXPECT_TRUE(t.commands("overlay").empty());
}

TEST(MenuDelivery, ARefusedScriptPutsItsIdBackInOrder) {
    MenuApp t;
    menu::enqueue(t.handle(), "first");
    menu::enqueue(t.handle(), "second");
    ASSERT_TRUE(t.desktop().set_script_refusal("overlay", true));
    // Hidden while the boot defers an activation: the overlay's visibility
    // is left alone, so only the deliveries meet the refusal.
    t.defer_activation();
    ASSERT_TRUE(t.render({{}, false}));
    menu::enqueue(t.handle(), "third");
    EXPECT_EQ((*t.handle().state<menu::Delivery>().record.lock())->pending, (Titles{"first", "second", "third"}));
    ASSERT_TRUE(t.desktop().set_script_refusal("overlay", false));
    menu::deliver(t.handle());
    EXPECT_EQ(t.commands("overlay"), (Titles{"first", "second", "third"}));
}

TEST(MenuDelivery, APoisonedRecordFailsTheRenderAndDropsQueuedIds) {
    MenuApp t;
    t.handle().state<menu::Delivery>().record.poison();
    auto rendered = t.render({{}, true});
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error(), "Menu delivery unavailable");
    menu::enqueue(t.handle(), "dropped");
    menu::page_loading(t.handle(), "overlay");
    auto reset = menu::reset(t.handle());
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error(), "Menu delivery unavailable");
}

}  // namespace
}  // namespace wynd
