// The Dock on this desktop: the icon is the default icon list of every GTK
// window of the application (shell windows, the About window, dialogs,
// panels), which GTK puts in each window's _NET_WM_ICON for window lists and
// task bars, now and for windows made later. The application's own icon,
// which the shell gives once, is that list from the start; a custom icon
// replaces it and the reset brings it back. No window gets an icon of its
// own: a dialog would then keep its parent's icon when the parent's changes.
// Pictures are decoded by gdk-pixbuf's PNG loader only. There is no tile to
// carry a badge: the badge is kept as state.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "backends/gtk/dock.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

// The sizes of the own icon that go on the windows: what task bars, window
// switchers and title bars draw. Larger ones would only make the window
// property heavier (a 256-pixel icon is already 256 KiB of it).
constexpr int OWN_ICON_SIDES[] = {16, 24, 32, 48, 64, 128, 256};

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
        if (icon_ != nullptr) gtk_window_set_default_icon(icon_);
        else gtk_window_set_default_icon_list(impl_.own_icons);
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

void GtkDesktop::set_application_icon(const shell::Icon& icon) {
    if (icon.empty() || !icon.whole() || impl_->own_icons != nullptr) return;
    // The lent pixels, not copied: they outlive the desktop.
    GdkPixbuf* whole = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                int(icon.height), int(icon.width) * 4, nullptr, nullptr);
    GList* sizes = nullptr;
    for (int side : OWN_ICON_SIDES)
        sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(whole, side, side, GDK_INTERP_BILINEAR));
    g_object_unref(whole);
    impl_->own_icons = sizes;
    impl_->release_at_end.push_back([impl = impl_.get()] {
        g_list_free_full(impl->own_icons, g_object_unref);
        impl->own_icons = nullptr;
    });
    gtk_window_set_default_icon_list(sizes);
}

}  // namespace wynd::gtk
