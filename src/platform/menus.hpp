#pragma once
// The menus facility: the application's menu model (a menu bar of submenus
// with plain, check, predefined and separator items, edited by index), the
// one application-wide menu-event callback, accelerators in the shell's
// syntax, and the keyboard's first responder with the system's Undo and Redo
// sent to it.
//
// The model is the same on every desktop: modules build and edit `Menu`
// objects made by this facility, and the desktop draws them, tells the
// facility when the user chooses an item (`activate`), and runs a menu's
// open and close hooks when it shows and hides it.
//
// The desktop the application runs on provides it (shell::Facilities::menus);
// modules reach it through the application handle. Every member runs on the
// main thread. A desktop without a menu bar answers none.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::platform {

using base::Status;

// A key combination: modifiers and one key. The Command key's part is
// Control's on this desktop: "Cmd", "Command" and "CmdOrCtrl" read as the
// Control key, so "Cmd+Z" and "CmdOrCtrl+Z" equal "Ctrl+Z"; "Super" and
// "Meta" are the Super key. A combination that names the Command key and
// Control both ("Cmd+Ctrl+F") is Control with Super.
struct Accelerator {
    static constexpr unsigned CTRL = 1;
    static constexpr unsigned SUPER = 2;
    static constexpr unsigned ALT = 4;
    static constexpr unsigned SHIFT = 8;
    unsigned modifiers = 0;
    // A letter (upper case), a digit, a punctuation character, or a named
    // key ("F5", "Space", "Enter", "Up", …).
    std::string key;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifier names and one key joined by "+" ("CmdOrCtrl+,", "Cmd+1",
// "CmdOrCtrl+Shift+Z"); names are case-insensitive. None when it does not
// read: no key, two keys, an unknown name, a modifier after the key, or a
// key named twice. Names of one key are: "Cmd", "Command", "CmdOrCtrl" and
// "CommandOrControl"; "Ctrl" and "Control"; "Super" and "Meta"; "Alt" and
// "Option"; "Shift". "Cmd+Ctrl+Super" names the Super key twice.
std::optional<Accelerator> parse_accelerator(std::string_view text);
// The combination as "Ctrl+Shift+Z".
std::string accelerator_text(const Accelerator& accelerator);

// The items the desktop performs itself; they raise no menu events.
enum class PredefinedAction {
    about,
    services,
    hide,
    hide_others,
    quit,
    close_window,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    fullscreen,
    minimize,
    zoom,
};

enum class MenuItemKind { item, check, separator, predefined, submenu };

class Menu;
class Menus;

// One entry of a menu. Items have a serial number unique in the process,
// their identity.
class MenuItem {
public:
    MenuItemKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::optional<Accelerator>& accelerator() const { return accelerator_; }
    bool enabled() const { return enabled_; }
    bool checked() const { return checked_; }
    std::optional<PredefinedAction> action() const { return action_; }
    // The submenu of a submenu entry.
    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    std::uint64_t serial() const { return serial_; }

    // The desktop redraws the item.
    Status set_enabled(bool enabled);
    Status set_checked(bool checked);

private:
    friend class Menu;
    friend class Menus;
    MenuItem() = default;
    void changed();

    MenuItemKind kind_ = MenuItemKind::item;
    std::string id_;
    std::string title_;
    std::optional<Accelerator> accelerator_;
    bool enabled_ = true;
    bool checked_ = false;
    std::optional<PredefinedAction> action_;
    std::shared_ptr<Menu> submenu_;
    std::uint64_t serial_ = 0;
    Menu* parent_ = nullptr;  // the menu holding the item, while it does
};

using MenuItemPtr = std::shared_ptr<MenuItem>;

// An ordered list of items, drawn by the desktop that made it.
class Menu {
public:
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::vector<MenuItemPtr>& items() const { return items_; }
    // Inserts at `index` (at most the item count). Fails when the index is
    // past the end, the item is already in a menu, or the desktop refuses.
    Status insert(std::size_t index, MenuItemPtr item);
    Status append(MenuItemPtr item) { return insert(items_.size(), std::move(item)); }
    Status remove_at(std::size_t index);

    // Hooks run when the desktop shows the menu and after it hides it.
    void set_open_hooks(std::function<void()> will_open, std::function<void()> did_close);
    // The desktop: the menu is about to show, or was hidden.
    void will_open() const;
    void did_close() const;

    Menus& desktop() const { return *desktop_; }

private:
    friend class Menus;
    friend class MenuItem;
    explicit Menu(Menus* desktop) : desktop_(desktop) {}

    Menus* desktop_;
    std::vector<MenuItemPtr> items_;
    std::function<void()> will_open_;
    std::function<void()> did_close_;
};

using MenuPtr = std::shared_ptr<Menu>;

enum class EditAction { undo, redo };

class Menus {
public:
    // The fixed ids the desktop gives its Window and Help submenus.
    static constexpr std::string_view WINDOW_MENU_ID = "__wynd-window__";
    static constexpr std::string_view HELP_MENU_ID = "__wynd-help__";

    Menus() = default;
    Menus(const Menus&) = delete;
    Menus& operator=(const Menus&) = delete;
    virtual ~Menus() = default;

    // --- the model ---------------------------------------------------------
    MenuPtr new_menu();
    static MenuItemPtr item(std::string id, std::string title, bool enabled = true,
                            std::optional<Accelerator> accelerator = std::nullopt);
    static MenuItemPtr check(std::string id, std::string title, bool enabled, bool checked,
                             std::optional<Accelerator> accelerator = std::nullopt);
    static MenuItemPtr separator();
    static MenuItemPtr predefined(PredefinedAction action, std::string title,
                                  std::optional<Accelerator> accelerator = std::nullopt);
    static MenuItemPtr submenu(std::string id, std::string title, MenuPtr menu);

    // The standard menu bar: the application submenu (About, Services,
    // Hide, Hide Others, Quit), File, Edit, Window and Help, made of
    // predefined items. It has no View submenu of its own: the application
    // adds one while a full-screen-capable window is in use.
    MenuPtr standard_menu_bar(std::string_view product_name);

    // The application's menu bar; none on a desktop without one.
    virtual MenuPtr menu_bar() { return nullptr; }

    // The one callback that hears every chosen plain and check item, of the
    // menu bar and of the status items' menus (replaces the previous one).
    void on_menu_event(std::function<void(const std::string& id)> handler) { handler_ = std::move(handler); }
    // The desktop: the user chose `item`. A disabled item does nothing; a
    // predefined item is performed (`perform`); a plain or check item goes to
    // the callback (a check item's checked state is the application's to
    // change).
    void activate(const MenuItem& item);

    // --- keyboard focus ------------------------------------------------------
    // The label of the web view that has the keyboard focus in the key
    // window; none when no window is key, or something else has the focus.
    virtual std::optional<std::string> first_responder() const { return std::nullopt; }
    // Sends the system's `undo:` or `redo:` down the key window's responder
    // chain (the focused web view's editing history).
    virtual void send_edit_action(EditAction action) { (void)action; }

    // --- what the desktop draws ---------------------------------------------
    // Called before an item is inserted; an error refuses the insert.
    virtual Status before_insert(const Menu& menu, std::size_t index) {
        (void)menu, (void)index;
        return base::ok();
    }
    // The menu's items changed (`item` null), or one item's state did.
    virtual void changed(const Menu& menu, const MenuItem* item) { (void)menu, (void)item; }
    // A predefined item was chosen.
    virtual void perform(PredefinedAction action) { (void)action; }

private:
    std::function<void(const std::string&)> handler_;
};

}  // namespace wynd::platform
