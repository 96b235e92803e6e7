// The GTK desktop's status area: each item is an indicator on the
// StatusNotifierItem protocol (ayatana-appindicator), the standard way a
// Linux desktop shows status icons (GtkStatusIcon's XEmbed tray is gone from
// most panels). Its menu is a GtkMenu drawn from the model, which the
// indicator exports over D-Bus. The icon is written as a PNG into a private
// folder under the runtime directory. What Linux hosts do not give: the
// item's place (they report none, so it cannot be measured), left-click
// events (the host always opens the menu) and a template tint.

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "backends/gtk/impl.hpp"

#ifdef WYND_HAVE_INDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace wynd::gtk {
namespace {

#ifdef WYND_HAVE_INDICATOR

// A private folder for the icons of this process: in the user's runtime
// folder (made when missing), else in the temporary folder.
Result<std::filesystem::path> icon_folder() {
    const std::string name = "wynd-status-" + std::to_string(::getpid());
    std::filesystem::path parent = g_get_user_runtime_dir();
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    if (!std::filesystem::is_directory(parent, ignored)) parent = g_get_tmp_dir();
    const auto folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return base::fail("Could not make the status icon folder " + folder.string() + ".");
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return base::fail("The status icon folder " + folder.string() + " is not ours.");
    return folder;
}

Status write_png(const platform::StatusIcon& icon, const std::filesystem::path& path) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return base::fail("The status icon's picture is malformed.");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                 int(icon.height), int(icon.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return base::fail("Could not write the status icon: " + message);
    }
    return base::ok();
}

class GtkStatusItems final : public platform::StatusItems {
public:
    explicit GtkStatusItems(GtkDesktop::Impl& impl) : impl_(impl) {
        impl_.menus.structure_listener = [this](const platform::Menu& menu) {
            for (auto& [id, item] : items_)
                if (item.menu && GtkMenus::within(*item.menu, menu)) redraw(item);
        };
        // The items go when the desktop ends, on the main thread.
        impl_.release_at_end.push_back([this] { remove_all(); });
    }
    ~GtkStatusItems() override {
        remove_all();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    Status create(platform::StatusItemSpec spec) override {
        if (spec.id.empty()) return base::fail("A status item needs an id.");
        if (items_.contains(spec.id)) return base::fail("The status item " + spec.id + " exists already.");
        auto folder = icon_folder();
        if (!folder) return std::unexpected(folder.error());
        folder_ = *folder;
        if (auto written = write_png(spec.icon, *folder / (spec.id + ".png")); !written) return written;
        Item item;
        item.menu = spec.menu;
        item.indicator = app_indicator_new_with_path(spec.id.c_str(), spec.id.c_str(),
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
        app_indicator_set_title(item.indicator, spec.tooltip.c_str());
        app_indicator_set_status(item.indicator, APP_INDICATOR_STATUS_ACTIVE);
        auto& made = items_.emplace(spec.id, std::move(item)).first->second;
        redraw(made);
        return base::ok();
    }

    bool exists(std::string_view id) const override { return items_.contains(std::string(id)); }

    Status set_menu(std::string_view id, platform::MenuPtr menu) override {
        auto found = items_.find(std::string(id));
        if (found == items_.end()) return base::fail("The status item " + std::string(id) + " does not exist.");
        found->second.menu = std::move(menu);
        redraw(found->second);
        return base::ok();
    }

    // The host always opens the menu on a click: nothing to change.
    Status set_left_click_menu(std::string_view id, bool) override {
        if (!items_.contains(std::string(id)))
            return base::fail("The status item " + std::string(id) + " does not exist.");
        return base::ok();
    }

    void on_place_change(std::function<void()> handler) override {
        handler_ = std::move(handler);
        GdkScreen* screen = gdk_screen_get_default();
        if (!screen || monitors_handler_) return;
        monitors_handler_ = g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                                 auto* self = static_cast<GtkStatusItems*>(data);
                                                 if (auto handler = self->handler_) handler();
                                             }),
                                             this);
    }

private:
    struct Item {
        AppIndicator* indicator = nullptr;
        platform::MenuPtr menu;
        GtkWidget* drawn = nullptr;  // the GtkMenu the indicator shows
    };

    // Draws the item's menu anew; the menu drawn before goes. The item holds
    // a reference of its own on the drawn menu: the indicator drops its
    // reference to the old menu when given the new one, which may finalize
    // it before the old one is destroyed here.
    void redraw(Item& item) {
        GtkWidget* menu = item.menu ? impl_.menus.draw_menu(item.menu) : gtk_menu_new();
        g_object_ref_sink(menu);
        gtk_widget_show_all(menu);
        app_indicator_set_menu(item.indicator, GTK_MENU(menu));
        if (item.drawn) {
            gtk_widget_destroy(item.drawn);
            g_object_unref(item.drawn);
        }
        item.drawn = menu;
    }

    void remove_all() {
        for (auto& [id, item] : items_) {
            if (item.indicator) g_object_unref(item.indicator);
            if (item.drawn) {
                gtk_widget_destroy(item.drawn);
                g_object_unref(item.drawn);
            }
        }
        items_.clear();
        if (monitors_handler_) g_signal_handler_disconnect(gdk_screen_get_default(), monitors_handler_);
        monitors_handler_ = 0;
    }

    GtkDesktop::Impl& impl_;
    std::map<std::string, Item> items_;
    std::function<void()> handler_;
    gulong monitors_handler_ = 0;
    std::filesystem::path folder_;  // the icons' folder, removed with the facility
};

#endif

}  // namespace

std::unique_ptr<platform::StatusItems> make_status_items(GtkDesktop::Impl& impl) {
#ifdef WYND_HAVE_INDICATOR
    return std::make_unique<GtkStatusItems>(impl);
#else
    (void)impl;
    return std::make_unique<platform::StatusItems>();
#endif
}

}  // namespace wynd::gtk
