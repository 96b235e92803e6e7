#pragma once
// A GtkMenuBar in the windows that ask for one, accelerators on all
// (menus.cpp).

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/menus.hpp"

namespace wynd::gtk {

struct WindowEntry;

// The key name GDK gives a key of an accelerator ("comma", "z", "F5"), and
// GDK's modifier mask for the accelerator's modifiers (menus.cpp).
std::string gdk_key_name(std::string_view key);
unsigned gdk_modifiers(unsigned modifiers);

// The menus facility (menus.cpp): the model drawn as GtkMenuBars in the
// windows that ask for one, its accelerators on every window.
class GtkMenus final : public platform::Menus {
public:
    explicit GtkMenus(GtkDesktop::Impl& impl);
    ~GtkMenus() override;

    platform::MenuPtr menu_bar() override;
    std::optional<std::string> first_responder() const override;
    void send_edit_action(platform::EditAction action) override;
    void changed(const platform::Menu& menu, const platform::MenuItem* item) override;
    void perform(platform::PredefinedAction action) override;

    // A new window takes the accelerators, and draws the bar when it has a slot.
    void attach(WindowEntry& entry);
    // A GtkMenu drawing `menu`, kept in step with it.
    GtkWidget* draw_menu(const platform::MenuPtr& menu);
    // Told when a menu outside the menu bar changed its items.
    std::function<void(const platform::Menu&)> structure_listener;
    static bool within(const platform::Menu& root, const platform::Menu& menu);
    void forget_widget(GtkWidget* widget);
    // Sets a drawn check item's state without it counting as a choice.
    void set_active(GtkWidget* widget, bool active);
    bool setting_state() const { return setting_state_; }

private:
    WindowEntry* key_window() const;
    void editing(const char* command);
    GtkWidget* draw_item(const platform::MenuItemPtr& item);
    void fill(GtkMenuShell* shell, const platform::Menu& menu);
    void connect_accelerators(const platform::Menu& menu);
    void redraw_bar();

    GtkDesktop::Impl& impl_;
    platform::MenuPtr bar_;
    GtkAccelGroup* accel_ = nullptr;  // none until the application asks for the bar
    std::vector<GClosure*> closures_;
    std::multimap<std::uint64_t, GtkWidget*> widgets_;
    bool setting_state_ = false;
};

}  // namespace wynd::gtk
