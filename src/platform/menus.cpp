#include "platform/menus.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <utility>

namespace wynd::platform {
namespace {

std::atomic<std::uint64_t> next_serial{1};

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The modifier names, by the key each names. "CmdOrCtrl" is the Command key
// where there is one, so on this desktop it reads as "Cmd".
enum class Named { command, control, super, alt, shift };

std::optional<Named> modifier_of(std::string_view name) {
    const std::string n = lower(name);
    if (n == "cmd" || n == "command" || n == "cmdorctrl" || n == "commandorcontrol") return Named::command;
    if (n == "ctrl" || n == "control") return Named::control;
    if (n == "super" || n == "meta") return Named::super;
    if (n == "alt" || n == "option") return Named::alt;
    if (n == "shift") return Named::shift;
    return std::nullopt;
}

// The key's canonical name, none when it is no key.
std::optional<std::string> key_of(std::string_view name) {
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(name[0]);
        if (std::isalpha(c)) return std::string(1, char(std::toupper(c)));
        if (std::isdigit(c)) return std::string(name);
        constexpr std::string_view punctuation = ",.;'/\\[]-=`";
        if (punctuation.find(char(c)) != std::string_view::npos) return std::string(name);
        return std::nullopt;
    }
    const std::string n = lower(name);
    if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' && std::all_of(n.begin() + 1, n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const int number = std::stoi(n.substr(1));
        if (number >= 1 && number <= 24 && n[1] != '0') return "F" + std::to_string(number);
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> named{{
        {"space", "Space"},       {"tab", "Tab"},         {"enter", "Enter"},       {"return", "Enter"},
        {"escape", "Escape"},     {"esc", "Escape"},      {"backspace", "Backspace"}, {"delete", "Delete"},
        {"up", "Up"},             {"down", "Down"},       {"left", "Left"},         {"right", "Right"},
        {"home", "Home"},         {"end", "End"},         {"pageup", "PageUp"},     {"pagedown", "PageDown"},
        {"plus", "Plus"},         {"insert", "Insert"},   {"comma", ","},
    }};
    for (const auto& [from, to] : named)
        if (n == from) return std::string(to);
    return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator out;
    bool has_key = false;
    unsigned named = 0;  // the Named values seen, as bits
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('+', start);
        if (end == std::string_view::npos) end = text.size();
        const auto part = text.substr(start, end - start);
        if (part.empty()) return std::nullopt;
        if (auto modifier = modifier_of(part)) {
            const unsigned bit = 1u << unsigned(*modifier);
            if (has_key || (named & bit)) return std::nullopt;
            named |= bit;
        } else if (auto key = key_of(part)) {
            if (has_key) return std::nullopt;
            out.key = *key;
            has_key = true;
        } else {
            return std::nullopt;
        }
        start = end + 1;
    }
    if (!has_key) return std::nullopt;
    auto has = [named](Named modifier) { return (named & (1u << unsigned(modifier))) != 0; };
    // The Command key's part is Control's here; beside Control itself it
    // takes the Super key, so the two keys stay two keys.
    if (has(Named::command) && has(Named::control) && has(Named::super)) return std::nullopt;
    if (has(Named::command) || has(Named::control)) out.modifiers |= Accelerator::CTRL;
    if (has(Named::super) || (has(Named::command) && has(Named::control))) out.modifiers |= Accelerator::SUPER;
    if (has(Named::alt)) out.modifiers |= Accelerator::ALT;
    if (has(Named::shift)) out.modifiers |= Accelerator::SHIFT;
    return out;
}

std::string accelerator_text(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.modifiers & Accelerator::CTRL) out += "Ctrl+";
    if (accelerator.modifiers & Accelerator::SUPER) out += "Super+";
    if (accelerator.modifiers & Accelerator::ALT) out += "Alt+";
    if (accelerator.modifiers & Accelerator::SHIFT) out += "Shift+";
    return out + accelerator.key;
}

// ---- items --------------------------------------------------------------

void MenuItem::changed() {
    if (parent_) parent_->desktop_->changed(*parent_, this);
}

Status MenuItem::set_enabled(bool enabled) {
    if (enabled_ == enabled) return base::ok();
    enabled_ = enabled;
    changed();
    return base::ok();
}

Status MenuItem::set_checked(bool checked) {
    if (kind_ != MenuItemKind::check) return base::fail("The menu item " + id_ + " is no check item.");
    if (checked_ == checked) return base::ok();
    checked_ = checked;
    changed();
    return base::ok();
}

// ---- menus ----------------------------------------------------------------

Menu::~Menu() {
    for (auto& item : items_) item->parent_ = nullptr;
}

Status Menu::insert(std::size_t index, MenuItemPtr item) {
    if (!item) return base::fail("No menu item to insert.");
    if (index > items_.size()) return base::fail("The menu has no position " + std::to_string(index) + ".");
    if (item->parent_) return base::fail("The menu item is already in a menu.");
    if (auto allowed = desktop_->before_insert(*this, index); !allowed) return allowed;
    item->parent_ = this;
    items_.insert(items_.begin() + std::ptrdiff_t(index), std::move(item));
    desktop_->changed(*this, nullptr);
    return base::ok();
}

Status Menu::remove_at(std::size_t index) {
    if (index >= items_.size()) return base::fail("The menu has no position " + std::to_string(index) + ".");
    items_[index]->parent_ = nullptr;
    items_.erase(items_.begin() + std::ptrdiff_t(index));
    desktop_->changed(*this, nullptr);
    return base::ok();
}

void Menu::set_open_hooks(std::function<void()> will_open, std::function<void()> did_close) {
    will_open_ = std::move(will_open);
    did_close_ = std::move(did_close);
}

void Menu::will_open() const {
    if (will_open_) will_open_();
}

void Menu::did_close() const {
    if (did_close_) did_close_();
}

// ---- the facility's model -------------------------------------------------

MenuPtr Menus::new_menu() { return MenuPtr(new Menu(this)); }

MenuItemPtr Menus::item(std::string id, std::string title, bool enabled, std::optional<Accelerator> accelerator) {
    auto made = MenuItemPtr(new MenuItem());
    made->kind_ = MenuItemKind::item;
    made->id_ = std::move(id);
    made->title_ = std::move(title);
    made->enabled_ = enabled;
    made->accelerator_ = std::move(accelerator);
    made->serial_ = next_serial++;
    return made;
}

MenuItemPtr Menus::check(std::string id, std::string title, bool enabled, bool checked,
                         std::optional<Accelerator> accelerator) {
    auto made = item(std::move(id), std::move(title), enabled, std::move(accelerator));
    made->kind_ = MenuItemKind::check;
    made->checked_ = checked;
    return made;
}

MenuItemPtr Menus::separator() {
    auto made = item("", "");
    made->kind_ = MenuItemKind::separator;
    return made;
}

MenuItemPtr Menus::predefined(PredefinedAction action, std::string title, std::optional<Accelerator> accelerator) {
    auto made = item("", std::move(title), true, std::move(accelerator));
    made->kind_ = MenuItemKind::predefined;
    made->action_ = action;
    return made;
}

MenuItemPtr Menus::submenu(std::string id, std::string title, MenuPtr menu) {
    auto made = item(std::move(id), std::move(title));
    made->kind_ = MenuItemKind::submenu;
    made->submenu_ = std::move(menu);
    return made;
}

MenuPtr Menus::standard_menu_bar(std::string_view product_name) {
    const std::string product(product_name);
    auto key = [](std::string_view text) { return parse_accelerator(text); };
    auto filled = [this](std::vector<MenuItemPtr> items) {
        auto menu = new_menu();
        for (auto& entry : items) (void)menu->append(std::move(entry));
        return menu;
    };
    using A = PredefinedAction;
    auto bar = new_menu();
    (void)bar->append(submenu("", product,
                              filled({predefined(A::about, "About " + product), separator(),
                                      predefined(A::services, "Services"), separator(),
                                      predefined(A::hide, "Hide " + product, key("CmdOrCtrl+H")),
                                      predefined(A::hide_others, "Hide Others", key("CmdOrCtrl+Alt+H")),
                                      separator(), predefined(A::quit, "Quit " + product, key("CmdOrCtrl+Q"))})));
    (void)bar->append(submenu("", "File", filled({predefined(A::close_window, "Close Window", key("CmdOrCtrl+W"))})));
    (void)bar->append(submenu(
        "", "Edit",
        filled({predefined(A::undo, "Undo", key("CmdOrCtrl+Z")), predefined(A::redo, "Redo", key("CmdOrCtrl+Shift+Z")),
                separator(), predefined(A::cut, "Cut", key("CmdOrCtrl+X")),
                predefined(A::copy, "Copy", key("CmdOrCtrl+C")), predefined(A::paste, "Paste", key("CmdOrCtrl+V")),
                predefined(A::select_all, "Select All", key("CmdOrCtrl+A"))})));
    (void)bar->append(submenu(std::string(WINDOW_MENU_ID), "Window",
                              filled({predefined(A::minimize, "Minimize", key("CmdOrCtrl+M")),
                                      predefined(A::zoom, "Zoom"), separator(),
                                      predefined(A::close_window, "Close Window", key("CmdOrCtrl+W"))})));
    (void)bar->append(submenu(std::string(HELP_MENU_ID), "Help", new_menu()));
    return bar;
}

void Menus::activate(const MenuItem& item) {
    if (!item.enabled()) return;
    switch (item.kind()) {
    case MenuItemKind::predefined:
        if (item.action()) perform(*item.action());
        return;
    case MenuItemKind::item:
    case MenuItemKind::check:
        if (auto handler = handler_) handler(item.id());
        return;
    case MenuItemKind::separator:
    case MenuItemKind::submenu:
        return;
    }
}

}  // namespace wynd::platform
