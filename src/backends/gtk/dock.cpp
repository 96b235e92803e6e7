// The Dock on this desktop: the icon is every shell window's icon
// (_NET_WM_ICON, which window lists and task bars show) and the default of
// windows made later; pictures are decoded by gdk-pixbuf's PNG loader only.
// There is no tile to carry a badge: the badge is kept as state.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

class GtkDock final : public platform::Dock {
public:
    explicit GtkDock(GtkDesktop::Impl& impl) : impl_(impl) {}
    ~GtkDock() override {
        if (icon_ != nullptr) g_object_unref(icon_);
    }

    base::Status set_icon(std::optional<std::span<const std::uint8_t>> png) override {
        GdkPixbuf* picture = nullptr;
        if (png) {
            GError* error = nullptr;
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
            if (loader == nullptr) {
                std::string text = error != nullptr ? error->message : "no PNG loader";
                g_clear_error(&error);
                return base::fail(text);
            }
            bool read = gdk_pixbuf_loader_write(loader, png->data(), png->size(), &error) &&
                        gdk_pixbuf_loader_close(loader, &error);
            if (read) picture = gdk_pixbuf_loader_get_pixbuf(loader);
            if (picture != nullptr) g_object_ref(picture);
            if (!read) (void)gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
            std::string text = error != nullptr ? error->message : "The picture does not decode.";
            g_clear_error(&error);
            if (picture == nullptr) return base::fail(text);
        }
        if (icon_ != nullptr) g_object_unref(icon_);
        icon_ = picture;
        gtk_window_set_default_icon_list(nullptr);
        if (icon_ != nullptr) gtk_window_set_default_icon(icon_);
        for (const auto& [label, entry] : impl_.windows) {
            if (entry && entry->window != nullptr) gtk_window_set_icon(GTK_WINDOW(entry->window), icon_);
        }
        return base::ok();
    }

    base::Status set_badge(const std::optional<std::string>& label) override {
        badge_ = label;
        return base::ok();
    }

private:
    GtkDesktop::Impl& impl_;
    GdkPixbuf* icon_ = nullptr;
    std::optional<std::string> badge_;
};

}  // namespace

std::unique_ptr<platform::Dock> make_dock(GtkDesktop::Impl& impl) { return std::make_unique<GtkDock>(impl); }

}  // namespace wynd::gtk
