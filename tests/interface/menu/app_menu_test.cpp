// The application menu after start-up, the submenus that come and go, and
// the one handler of every menu event.

#include <gtest/gtest.h>

#include <wynd/build_settings.hpp>

#include "canvas/marlo_pane/pane.hpp"
#include "interface/about/about.hpp"
#include "interface/menu/developer_grant.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/address.hpp"
#include "support/menu_app.hpp"
#include "updates/release_grants/state.hpp"

namespace wynd {
namespace {

using testing::MenuApp;
using Titles = std::vector<std::string>;

TEST(AppMenu, InstallEditsTheApplicationAndWindowSubmenusInPlace) {
    MenuApp t;
    EXPECT_EQ(t.top_level(), (Titles{"Wynd", "File", "Edit", "Window", "Help"}));
    EXPECT_EQ(MenuApp::titles(t.submenu("Wynd")),
              (Titles{"About Wynd", "Check for updates\u2026", "-", "Settings\u2026 (Ctrl+,)", "-", "Services", "-",
                      "Hide Wynd (Ctrl+H)", "Hide Others (Ctrl+Alt+H)", "-", "Restart Wynd", "Quit Wynd (Ctrl+Q)"}));
    EXPECT_EQ(MenuApp::titles(t.submenu("Window")),
              (Titles{"Toggle toolbar", "-", "Show board (Ctrl+1)", "Show gallery (Ctrl+2)", "-", "Reload window", "-",
                      "Minimize (Ctrl+M)", "Zoom", "-", "Close Window (Ctrl+W)"}));
    const auto window = t.submenu("Window");
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(window[i]["kind"], "check") << i;
        EXPECT_FALSE(window[i]["enabled"].get<bool>()) << i;
        EXPECT_FALSE(window[i]["checked"].get<bool>()) << i;
    }
    EXPECT_EQ(window[2]["id"], R"(view:set-panel:{"panel":"canvas"})");
    const auto app_menu = t.submenu("Wynd");
    for (auto [index, id] : {std::pair{0, "app:about"}, {1, "settings:open-updates"}, {3, "settings:toggle"},
                             {10, "app:restart"}})
        EXPECT_EQ(app_menu[index]["id"], id);

    // The status item with its default menu.
    auto* item = t.desktop().status_items().item("wynd-overlay");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->spec.tooltip, "Wynd");
    EXPECT_EQ(item->spec.icon.width, 44u);
    EXPECT_EQ(item->spec.icon.height, 44u);
    EXPECT_EQ(item->spec.icon.rgba.size(), 7744u);
    EXPECT_TRUE(item->spec.icon.is_template);
    EXPECT_TRUE(item->spec.left_click_menu);
    EXPECT_EQ(MenuApp::titles(t.tray_menu()), (Titles{"Open Wynd", "-", "Quit Wynd"}));
}

TEST(AppMenu, WithoutAMenuBarOrWithoutAnApplicationSubmenuInstallSkipsWhatItCannotEdit) {
    {
        testing::StartupApp app;
        app.desktop().menus().set_menu_bar(nullptr);
        app.handle().manage<update_enforcement::Enforcement>();
        ASSERT_TRUE(menu::install(app.handle()));
        EXPECT_TRUE(app.desktop().status_items().exists("wynd-overlay"));
        menu::sync_skins(app.handle());
        menu::sync_developer_grant(app.handle());
        EXPECT_EQ(menu::app_menu_check(app.handle(), "toolbar:toggle"), nullptr);
    }
    {
        testing::StartupApp app;
        auto& menus = app.desktop().menus();
        auto bar = menus.new_menu();
        ASSERT_TRUE(bar->append(platform::Menus::item("plain", "Plain")));
        ASSERT_TRUE(bar->append(platform::Menus::submenu(std::string(platform::Menus::WINDOW_MENU_ID), "Window",
                                                         menus.new_menu())));
        menus.set_menu_bar(bar);
        ASSERT_TRUE(menu::install(app.handle()));
        // The first entry is no submenu: left alone; the Window rows still go in.
        EXPECT_EQ(testing::MenuApp::titles(headless::HeadlessMenus::to_json(*bar))[0], "Plain");
        EXPECT_EQ(bar->items()[1]->submenu()->items().size(), 7u);
    }
}

TEST(AppMenu, DeveloperComesAndGoesWithTheGrantBeforeHelp) {
    MenuApp t;
    auto h = t.handle();
    h.manage<release_grants::ReleaseGrants>();
    auto grant = [&](bool developer) {
        auto held = h.state<release_grants::ReleaseGrants>().state.lock();
        (*held)->observation = release_grants::Observation::confirmed("acc", {false, developer, false});
    };
    ASSERT_EQ(t.submenu("Developer"), nullptr);

    // The page's debug flag is the check mark the submenu is built with.
    ASSERT_TRUE(t.render({{}, true, {}, {t.item("developer:debug-messages", "d", "Debug", true)}}));
    grant(true);
    menu::sync_developer_grant(h);
    EXPECT_EQ(t.top_level(), (Titles{"Wynd", "File", "Edit", "Window", "Developer", "Help"}));
    const auto developer = t.submenu("Developer");
    EXPECT_EQ(MenuApp::titles(developer), (Titles{"Reset onboarding", "Enable debug messages"}));
    EXPECT_EQ(developer[0]["id"], "onboarding:reset");
    EXPECT_EQ(developer[1]["kind"], "check");
    EXPECT_TRUE(developer[1]["checked"].get<bool>());
    menu::sync_developer_grant(h);  // granted and present: nothing more
    EXPECT_EQ(t.top_level().size(), 6u);

    grant(false);
    menu::sync_developer_grant(h);
    EXPECT_EQ(t.top_level(), (Titles{"Wynd", "File", "Edit", "Window", "Help"}));
}

TEST(AppMenu, TheInterfaceSwitchDisablesLanternsItemsAndViewFollowsTheInterfaceAndTheWindow) {
    MenuApp t;
    auto h = t.handle();
    h.manage<release_grants::ReleaseGrants>();
    (*h.state<release_grants::ReleaseGrants>().state.lock())->observation =
        release_grants::Observation::confirmed("acc", {false, true, false});
    menu::sync_developer_grant(h);
    ASSERT_TRUE(t.render({{}, true, {}, {t.item(R"(view:set-panel:{"panel":"canvas"})", "v", "Board", true, true)}}));

    auto enabled = [&](const std::string& submenu, int index) {
        return t.submenu(submenu)[index]["enabled"].get<bool>();
    };
    t.set_remote_current(true);
    menu::sync_skins(h);
    EXPECT_EQ(t.top_level(), (Titles{"Wynd", "File", "Edit", "View", "Window", "Developer", "Help"}));
    EXPECT_EQ(MenuApp::titles(t.submenu("View")), (Titles{"Enter Full Screen (F11)"}));
    for (int index : {0, 2, 3, 5}) EXPECT_FALSE(enabled("Window", index)) << index;
    for (int index : {0, 1}) EXPECT_FALSE(enabled("Developer", index)) << index;

    t.set_remote_current(false);
    menu::sync_skins(h);
    // Lantern's page keeps the board and gallery items' states.
    EXPECT_EQ(t.top_level(), (Titles{"Wynd", "File", "Edit", "Window", "Developer", "Help"}));
    EXPECT_TRUE(enabled("Window", 0));
    EXPECT_FALSE(enabled("Window", 2));
    EXPECT_TRUE(enabled("Window", 5));
    for (int index : {0, 1}) EXPECT_TRUE(enabled("Developer", index)) << index;

    // A visible main window keeps `view`.
    ASSERT_TRUE(h.get_webview_window("window")->show());
    menu::sync_fullscreen_menu(h);
    EXPECT_EQ(t.top_level()[3], "View");
    ASSERT_TRUE(h.get_webview_window("window")->hide());
    menu::sync_fullscreen_menu(h);
    EXPECT_EQ(t.top_level()[3], "Window");
}

// One row per step of the handler: the id, whether an update is required,
// developers are granted and the remote interface is current, and what
// follows. Before each row the main window's content process has ended, so
// a reload shows as a fresh page; with the remote interface current, its
// canvas page holds a canvas pane on the session "m1".
TEST(AppMenu, TheHandlerRoutesEachIdByTheFirstStepThatTakesIt) {
    enum class Then { page, quit, recovery, nothing, about, reload, board };
    struct Case {
        const char* id;
        bool blocked;
        bool granted;
        bool remote;
        Then then;
    } cases[] = {
        {"quit", true, false, false, Then::quit},
        {"experimental:quit", true, false, false, Then::quit},
        {"app:about", true, false, false, Then::recovery},
        {"settings:toggle", true, false, false, Then::recovery},
        {"page:item", true, false, false, Then::recovery},
        {"window:reload", true, false, false, Then::recovery},
        {"onboarding:reset", false, false, false, Then::nothing},
        {"developer:tools", false, false, false, Then::nothing},
        {"simulate:free", false, false, false, Then::nothing},
        {"developer:debug-messages", false, false, false, Then::page},
        {"onboarding:reset", false, true, false, Then::page},
        {"quit", false, false, false, Then::quit},
        {"app:about", false, false, false, Then::about},
        {"window:reload", false, false, false, Then::reload},
        {R"(view:set-panel:{"panel":"canvas"})", false, false, true, Then::board},
        {"settings:toggle", false, false, true, Then::nothing},
        {"settings:toggle", false, false, false, Then::page},
        {R"(view:set-panel:{"panel":"gallery"})", false, false, false, Then::page},
    };
    const std::string remote = "https://" WYND_REMOTE_UI_HOST;
    const std::string canvas_page = remote + "/cobalt/";
    const std::string board_event =
        R"(window.dispatchEvent(new CustomEvent('wynd:marlo-pane-board',{detail:{"session":"m1"}}));)";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.blocked ? " blocked" : "") + (c.granted ? " granted" : "") +
                     (c.remote ? " remote" : ""));
        MenuApp t;
        auto h = t.handle();
        h.manage<release_grants::ReleaseGrants>();
        if (c.granted || c.remote)
            (*h.state<release_grants::ReleaseGrants>().state.lock())->observation =
                release_grants::Observation::confirmed("acc", {false, c.granted, c.remote});
        ASSERT_TRUE(t.render({}));
        (void)t.commands("overlay");
        t.block(c.blocked);
        t.set_remote_current(c.remote);
        ASSERT_TRUE(t.desktop().webview("window"));
        ASSERT_TRUE(t.desktop().end_content_process("window"));
        if (c.remote) {
            skin::set_extra_origin(remote);
            ASSERT_TRUE(skin::mark_active(h, canvas_page));
            ASSERT_TRUE(h.create_window({.label = "main", .url = canvas_page}));
            t.app.turn();  // its load is over before the pane comes
            marlo_pane::mac::apply(h, "main", marlo_pane::Surface::Main,
                                   marlo_pane::Open{"m1", std::nullopt,
                                                    {"https://" WYND_MARLO_EDITOR_HOST "/projects/p1", "v1", "c1"}});
            t.app.turn();
            (void)t.desktop().take_evaluations("main");
        }
        // A quit started now only notes the request: another step holds the
        // quit and the desktop has exited already.
        auto& desktop = h.state<Desktop>();
        desktop.preparing.store(true);
        desktop.exited.store(true);
        menu::on_menu_event(h, c.id);
        for (int i = 0; i < 100 && c.then == Then::quit && !desktop.quit_requested.load(); ++i) t.app.turn();
        t.app.turn();

        EXPECT_EQ(desktop.quit_requested.load(), c.then == Then::quit);
        const bool recovery = t.desktop().window("update-recovery").has_value();
        EXPECT_EQ(recovery, c.then == Then::recovery);
        const auto delivered = t.commands("overlay");
        EXPECT_EQ(delivered, c.then == Then::page ? std::vector<std::string>{c.id} : std::vector<std::string>{});
        auto about = t.desktop().about_window().state();
        EXPECT_EQ(about && about->shown, c.then == Then::about);
        // The recovery window takes the main window's place.
        auto window = t.desktop().webview("window");
        EXPECT_EQ(window && !window->content_ended, c.then == Then::reload) << "the main window's page loaded again";
        if (c.remote) {
            std::vector<std::string> told;
            for (const auto& entry : t.desktop().take_evaluations("main"))
                if (entry.contains("script")) told.push_back(entry["script"].get<std::string>());
            EXPECT_EQ(told, c.then == Then::board ? std::vector<std::string>{board_event} : std::vector<std::string>{})
                << "the canvas page hears the board shortcut";
            marlo_pane::mac::close_alpha(h);
            skin::set_extra_origin(std::nullopt);
        }
        t.block(false);
        t.app.turn();
    }
}

}  // namespace
}  // namespace wynd
