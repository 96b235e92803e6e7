// The GTK desktop's menus. Linux has no application-wide menu bar: the model
// is drawn as a GtkMenuBar at the top of the windows made with
// `WindowConfig::menu_bar`, and its accelerators are attached to every
// window through one GtkAccelGroup, so they work in windows without the bar
// too. Predefined items act on the focused web view and the active window;
// Services and Hide Others have no equivalent here and are not drawn. The
// first responder is the web view holding the focus of the active window.
// A submenu with nothing to draw (the standard bar's Help before anything
// is added to it) keeps its title, greyed, with no menu attached: GTK would
// open it as an empty box.

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <map>

#include "backends/gtk/menus.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

// What a drawn item's signals carry.
struct ItemLink {
    GtkMenus* menus;
    std::weak_ptr<platform::MenuItem> item;
};

struct MenuLink {
    std::weak_ptr<platform::Menu> menu;
};

void free_item_link(gpointer data, GClosure*) { delete static_cast<ItemLink*>(data); }
void free_menu_link(gpointer data, GClosure*) { delete static_cast<MenuLink*>(data); }

bool drawn(const platform::MenuItem& item) {
    if (item.kind() != platform::MenuItemKind::predefined) return true;
    return item.action() != platform::PredefinedAction::services &&
           item.action() != platform::PredefinedAction::hide_others;
}

// A submenu item whose menu has something to draw. Without it the item's
// title stays where a user looks for it (Help at the end of the bar) but
// cannot open, and it opens again once the menu has items: the change
// redraws the bar or the status item's menu.
bool openable(const platform::MenuItem& item) {
    return item.submenu() && std::ranges::any_of(item.submenu()->items(), [](const auto& child) { return drawn(*child); });
}

bool sensitive(const platform::MenuItem& item) {
    return item.enabled() && (item.kind() != platform::MenuItemKind::submenu || openable(item));
}

}  // namespace

std::string gdk_key_name(std::string_view key) {
    static const std::map<std::string_view, std::string_view> names{
        {",", "comma"},       {".", "period"},       {";", "semicolon"},    {"'", "apostrophe"},
        {"/", "slash"},       {"\\", "backslash"},   {"[", "bracketleft"},  {"]", "bracketright"},
        {"-", "minus"},       {"=", "equal"},        {"`", "grave"},        {"Space", "space"},
        {"Enter", "Return"},  {"Backspace", "BackSpace"}, {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},
        {"Plus", "plus"},
    };
    if (auto found = names.find(key); found != names.end()) return std::string(found->second);
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return std::string(1, char(key[0] - 'A' + 'a'));
    return std::string(key);
}

unsigned gdk_modifiers(unsigned modifiers) {
    unsigned out = 0;
    if (modifiers & platform::Accelerator::CTRL) out |= GDK_CONTROL_MASK;
    if (modifiers & platform::Accelerator::SUPER) out |= GDK_SUPER_MASK;
    if (modifiers & platform::Accelerator::ALT) out |= GDK_MOD1_MASK;
    if (modifiers & platform::Accelerator::SHIFT) out |= GDK_SHIFT_MASK;
    return out;
}

GtkMenus::GtkMenus(GtkDesktop::Impl& impl) : impl_(impl) {}

GtkMenus::~GtkMenus() {
    if (accel_) g_object_unref(accel_);
}

platform::MenuPtr GtkMenus::menu_bar() {
    if (!bar_) {
        bar_ = standard_menu_bar("Wynd");
        accel_ = gtk_accel_group_new();
        for (auto& [label, entry] : impl_.windows) attach(*entry);
        redraw_bar();
    }
    return bar_;
}

void GtkMenus::attach(WindowEntry& entry) {
    if (!accel_) return;
    gtk_window_add_accel_group(GTK_WINDOW(entry.window), accel_);
    if (entry.menu_slot) redraw_bar();
}

WindowEntry* GtkMenus::key_window() const {
    for (const auto& label : impl_.window_order) {
        auto* entry = impl_.find(label);
        if (entry && gtk_window_is_active(GTK_WINDOW(entry->window))) return entry;
    }
    return nullptr;
}

std::optional<std::string> GtkMenus::first_responder() const {
    auto* entry = key_window();
    if (!entry) return std::nullopt;
    if (gtk_window_get_focus(GTK_WINDOW(entry->window)) != GTK_WIDGET(entry->webview)) return std::nullopt;
    return entry->label;
}

void GtkMenus::editing(const char* command) {
    auto responder = first_responder();
    if (!responder) return;
    if (auto* entry = impl_.find(*responder)) webkit_web_view_execute_editing_command(entry->webview, command);
}

void GtkMenus::send_edit_action(platform::EditAction action) {
    editing(action == platform::EditAction::undo ? WEBKIT_EDITING_COMMAND_UNDO : WEBKIT_EDITING_COMMAND_REDO);
}

void GtkMenus::perform(platform::PredefinedAction action) {
    using A = platform::PredefinedAction;
    auto* key = key_window();
    switch (action) {
    case A::undo: return send_edit_action(platform::EditAction::undo);
    case A::redo: return send_edit_action(platform::EditAction::redo);
    case A::cut: return editing(WEBKIT_EDITING_COMMAND_CUT);
    case A::copy: return editing(WEBKIT_EDITING_COMMAND_COPY);
    case A::paste: return editing(WEBKIT_EDITING_COMMAND_PASTE);
    case A::select_all: return editing(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case A::close_window:
        if (key) gtk_window_close(GTK_WINDOW(key->window));
        return;
    case A::minimize:
        if (key) gtk_window_iconify(GTK_WINDOW(key->window));
        return;
    case A::zoom:
        if (key) (void)impl_.self->toggle_maximize(key->label);
        return;
    case A::fullscreen:
        if (!key) return;
        if (key->fullscreen) gtk_window_unfullscreen(GTK_WINDOW(key->window));
        else gtk_window_fullscreen(GTK_WINDOW(key->window));
        return;
    case A::hide: (void)impl_.self->hide_application(); return;
    case A::quit:
        if (impl_.host) impl_.host->on_quit_requested();
        return;
    case A::about:
    case A::services:
    case A::hide_others: return;
    }
}

void GtkMenus::changed(const platform::Menu& menu, const platform::MenuItem* item) {
    if (item) {
        auto [from, to] = widgets_.equal_range(item->serial());
        for (auto at = from; at != to; ++at) {
            gtk_widget_set_sensitive(at->second, sensitive(*item));
            if (GTK_IS_CHECK_MENU_ITEM(at->second)) set_active(at->second, item->checked());
        }
        return;
    }
    if (bar_ && within(*bar_, menu)) {
        redraw_bar();
        return;
    }
    if (auto listener = structure_listener) listener(menu);
}

void GtkMenus::set_active(GtkWidget* widget, bool active) {
    // Setting a check item's state activates it: that is no choice of the user.
    setting_state_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), active);
    setting_state_ = false;
}

bool GtkMenus::within(const platform::Menu& root, const platform::Menu& menu) {
    if (&root == &menu) return true;
    for (const auto& item : root.items())
        if (item->submenu() && within(*item->submenu(), menu)) return true;
    return false;
}

void GtkMenus::forget_widget(GtkWidget* widget) {
    for (auto at = widgets_.begin(); at != widgets_.end();) {
        if (at->second == widget) at = widgets_.erase(at);
        else ++at;
    }
}

GtkWidget* GtkMenus::draw_item(const platform::MenuItemPtr& item) {
    GtkWidget* widget = nullptr;
    switch (item->kind()) {
    case platform::MenuItemKind::separator: return gtk_separator_menu_item_new();
    case platform::MenuItemKind::check:
        widget = gtk_check_menu_item_new_with_label(item->title().c_str());
        set_active(widget, item->checked());
        break;
    case platform::MenuItemKind::submenu:
        widget = gtk_menu_item_new_with_label(item->title().c_str());
        if (openable(*item)) gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), draw_menu(item->submenu()));
        break;
    default: widget = gtk_menu_item_new_with_label(item->title().c_str()); break;
    }
    gtk_widget_set_sensitive(widget, sensitive(*item));
    if (const auto& accelerator = item->accelerator()) {
        const auto keyval = gdk_keyval_from_name(gdk_key_name(accelerator->key).c_str());
        if (auto* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval,
                                      GdkModifierType(gdk_modifiers(accelerator->modifiers)));
    }
    if (item->kind() != platform::MenuItemKind::submenu) {
        g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) {
                                  auto* link = static_cast<ItemLink*>(data);
                                  auto model = link->item.lock();
                                  if (!model || link->menus->setting_state()) return;
                                  // The checked state is the application's to change.
                                  if (GTK_IS_CHECK_MENU_ITEM(widget))
                                      link->menus->set_active(GTK_WIDGET(widget), model->checked());
                                  link->menus->activate(*model);
                              }),
                              new ItemLink{this, item}, free_item_link, GConnectFlags(0));
    }
    widgets_.emplace(item->serial(), widget);
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         static_cast<GtkMenus*>(data)->forget_widget(widget);
                     }),
                     this);
    return widget;
}

GtkWidget* GtkMenus::draw_menu(const platform::MenuPtr& menu) {
    GtkWidget* shell = gtk_menu_new();
    fill(GTK_MENU_SHELL(shell), *menu);
    // Showing and hiding the GtkMenu are the menu's will-open and did-close.
    g_signal_connect_data(shell, "show", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                              if (auto model = static_cast<MenuLink*>(data)->menu.lock()) model->will_open();
                          }),
                          new MenuLink{menu}, free_menu_link, GConnectFlags(0));
    g_signal_connect_data(shell, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                              if (auto model = static_cast<MenuLink*>(data)->menu.lock()) model->did_close();
                          }),
                          new MenuLink{menu}, free_menu_link, GConnectFlags(0));
    return shell;
}

void GtkMenus::fill(GtkMenuShell* shell, const platform::Menu& menu) {
    for (const auto& item : menu.items()) {
        if (!drawn(*item)) continue;
        GtkWidget* widget = draw_item(item);
        gtk_menu_shell_append(shell, widget);
        gtk_widget_show_all(widget);
    }
}

void GtkMenus::connect_accelerators(const platform::Menu& menu) {
    for (const auto& item : menu.items()) {
        if (item->submenu()) connect_accelerators(*item->submenu());
        const auto& accelerator = item->accelerator();
        if (!accelerator || item->kind() == platform::MenuItemKind::submenu) continue;
        const auto keyval = gdk_keyval_from_name(gdk_key_name(accelerator->key).c_str());
        if (keyval == GDK_KEY_VoidSymbol || keyval == 0) continue;
        GClosure* closure = g_cclosure_new(
            G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
                auto* link = static_cast<ItemLink*>(data);
                auto model = link->item.lock();
                if (!model || !model->enabled()) return FALSE;
                link->menus->activate(*model);
                return TRUE;
            }),
            new ItemLink{this, item}, free_item_link);
        gtk_accel_group_connect(accel_, keyval, GdkModifierType(gdk_modifiers(accelerator->modifiers)),
                                GtkAccelFlags(0), closure);
        closures_.push_back(closure);
    }
}

void GtkMenus::redraw_bar() {
    if (!bar_ || !accel_) return;
    for (GClosure* closure : closures_) gtk_accel_group_disconnect(accel_, closure);
    closures_.clear();
    connect_accelerators(*bar_);
    for (auto& [label, entry] : impl_.windows) {
        if (!entry->menu_slot) continue;
        if (entry->menu_bar) gtk_widget_destroy(entry->menu_bar);
        entry->menu_bar = gtk_menu_bar_new();
        // The bar paints the theme's window background itself: in a
        // transparent window nothing is painted behind it, and its items
        // would stand over whatever lies behind the window.
        gtk_style_context_add_class(gtk_widget_get_style_context(entry->menu_bar), GTK_STYLE_CLASS_BACKGROUND);
        fill(GTK_MENU_SHELL(entry->menu_bar), *bar_);
        gtk_box_pack_start(GTK_BOX(entry->menu_slot), entry->menu_bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(entry->menu_slot), entry->menu_bar, 0);
        gtk_widget_show_all(entry->menu_bar);
    }
}

}  // namespace wynd::gtk
