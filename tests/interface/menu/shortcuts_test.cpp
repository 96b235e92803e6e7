// Global shortcuts bound by the page's renders, and accelerators as the
// shell reads them.

#include <gtest/gtest.h>

#include "interface/menu/shortcuts.hpp"
#include "support/menu_app.hpp"

namespace wynd {
namespace {

using testing::MenuApp;
using Titles = std::vector<std::string>;

platform::HotKey key(const char* text) { return *platform::parse_accelerator(text); }

TEST(Accelerators, ReadTheShellsSyntax) {
    struct Case {
        const char* text;
        const char* read;  // empty: does not read
    } cases[] = {
        // The Command key's part is Control's; Super and Meta are Super.
        {"CmdOrCtrl+,", "Ctrl+,"},
        {"Cmd+1", "Ctrl+1"},
        {"command+shift+z", "Ctrl+Shift+Z"},
        {"Super+K", "Super+K"},
        {"Meta+K", "Super+K"},
        {"Cmd+Super+K", "Ctrl+Super+K"},
        // Command beside Control keeps two keys: Control with Super.
        {"Cmd+Ctrl+F", "Ctrl+Super+F"},
        {"Control+CmdOrCtrl+Alt+F", "Ctrl+Super+Alt+F"},
        // A key named twice, under one name or two.
        {"Cmd+Command+1", ""},
        {"CmdOrCtrl+Cmd+1", ""},
        {"Super+Meta+K", ""},
        {"Alt+Option+K", ""},
        {"Cmd+Ctrl+Super+F", ""},
        {"1+Cmd", ""},
        {"CmdOrCtrl+Shift+Z", "Ctrl+Shift+Z"},
        {"shift+cmdorctrl+z", "Ctrl+Shift+Z"},
        {"Alt+F4", "Alt+F4"},
        {"Ctrl+Space", "Ctrl+Space"},
        {"Z", "Z"},
        {"", ""},
        {"CmdOrCtrl", ""},
        {"CmdOrCtrl+", ""},
        {"Ctrl+A+B", ""},
        {"Ctrl+Ctrl+A", ""},
        {"Hyper+A", ""},
        {"F0", ""},
        {"F25", ""},
    };
    for (const auto& c : cases) {
        auto read = platform::parse_accelerator(c.text);
        EXPECT_EQ(read ? platform::accelerator_text(*read) : std::string(), c.read) << c.text;
    }
    EXPECT_EQ(key("CmdOrCtrl+Z"), key("Ctrl+z"));
    EXPECT_EQ(key("Cmd+Z"), key("Ctrl+Z"));
    EXPECT_NE(key("Cmd+Z"), key("Super+Z"));
}

TEST(GlobalShortcuts, TwoRendersKeepOneRegistrationAndADuplicateIsOneLine) {
    MenuApp t;
    // "Cmd+K" and "Ctrl+K" are two keys on a Mac and one here.
    const std::vector<menu::GlobalShortcutBinding> bindings{
        {"first", "CmdOrCtrl+Shift+Z"}, {"second", "Ctrl+Shift+z"}, {"bad", "CmdOrCtrl+Nothing"}, {"other", "Alt+K"},
        {"find", "Cmd+K"},           {"control-find", "Ctrl+K"}};
    ASSERT_TRUE(t.render({{}, true, bindings}));
    ASSERT_TRUE(t.render({{}, true, bindings}));
    auto registered = t.desktop().global_shortcuts().registered();
    ASSERT_EQ(registered.size(), 3u);
    EXPECT_EQ(registered[0], key("Ctrl+Shift+Z"));
    EXPECT_EQ(registered[1], key("Alt+K"));
    EXPECT_EQ(registered[2], key("Ctrl+K"));
    const auto lines = t.lines.text();
    EXPECT_EQ(testing::occurrences(lines, "Wynd could not register global shortcut Ctrl+Shift+z: "), 2u);  // once a render
    EXPECT_EQ(testing::occurrences(lines, "Wynd could not register global shortcut Ctrl+K: "), 2u);
    EXPECT_EQ(testing::occurrences(lines, "Wynd could not parse global shortcut CmdOrCtrl+Nothing\n"), 2u);

    (void)t.commands("overlay");
    EXPECT_TRUE(t.desktop().global_shortcuts().press(key("Ctrl+Shift+Z"), true));
    EXPECT_TRUE(t.desktop().global_shortcuts().press(key("Alt+K"), true));
    EXPECT_TRUE(t.desktop().global_shortcuts().press(key("Ctrl+K"), true));
    EXPECT_EQ(t.commands("overlay"), (Titles{"first", "other", "find"}));
}

TEST(GlobalShortcuts, ReleasesAndPressesWhileAnUpdateIsRequiredDoNothing) {
    MenuApp t;
    ASSERT_TRUE(t.render({{}, true, {{"find", "Alt+F"}}}));
    (void)t.commands("overlay");
    EXPECT_TRUE(t.desktop().global_shortcuts().press(key("Alt+F"), false));
    t.block(true);
    EXPECT_TRUE(t.desktop().global_shortcuts().press(key("Alt+F"), true));
    t.block(false);
    EXPECT_TRUE(t.commands("overlay").empty());
    EXPECT_FALSE(t.desktop().global_shortcuts().press(key("Alt+G"), true));
}

TEST(GlobalShortcuts, APressWhileThePageReloadsArrivesAfterItRendersAgainAndNothingAfterAReset) {
    MenuApp t;
    ASSERT_TRUE(t.render({{}, true, {{"find", "Alt+F"}}}));
    (void)t.commands("overlay");
    menu::page_loading(t.handle(), "overlay");
    EXPECT_TRUE(t.desktop().global_shortcuts().press(key("Alt+F"), true));
    EXPECT_TRUE(t.commands("overlay").empty());
    ASSERT_TRUE(t.render({{}, true, {{"find", "Alt+F"}}}));
    EXPECT_EQ(t.commands("overlay"), (Titles{"find"}));

    ASSERT_TRUE(menu::reset(t.handle()));
    EXPECT_TRUE(t.desktop().global_shortcuts().registered().empty());
    EXPECT_FALSE(t.desktop().global_shortcuts().press(key("Alt+F"), true));
}

TEST(GlobalShortcuts, AKeyHeldByAnotherApplicationIsOneLineAndAnUnusableListFailsTheRender) {
    MenuApp t;
    t.desktop().global_shortcuts().set_taken(key("Alt+F"), true);
    ASSERT_TRUE(t.render({{}, true, {{"find", "Alt+F"}, {"go", "Alt+G"}}}));
    EXPECT_NE(t.lines.text().find("Wynd could not register global shortcut Alt+F: Another application holds"),
              std::string::npos);
    EXPECT_EQ(t.desktop().global_shortcuts().registered().size(), 1u);

    t.handle().state<menu::GlobalBindings>().pairs.poison();
    auto rendered = t.render({{t.item("b", "g", "B")}, true});
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error(), "Global shortcuts unavailable");
    EXPECT_EQ(MenuApp::titles(t.tray_menu()), (Titles{"B"}));  // already replaced
}

}  // namespace
}  // namespace wynd
