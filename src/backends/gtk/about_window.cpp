// The GTK desktop's About window: a fixed 280 x 312 GtkWindow with the
// application's icon as it is when the window is built (the largest picture
// of the default icon list, at 128 x 128; none when there is none), the name
// in bold, the version line,
// the two link buttons with a middle dot between them, and the copy button
// with the theme's edit-copy icon. Closing it only hides it.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

class GtkAboutWindow final : public platform::AboutWindow {
public:
    // The window goes when the desktop ends, on the main thread.
    explicit GtkAboutWindow(GtkDesktop::Impl& impl) {
        impl.release_at_end.push_back([this] { destroy(); });
    }
    ~GtkAboutWindow() override { destroy(); }

    bool built() const override { return window_ != nullptr; }

    Status build(const platform::AboutDescription& description,
                 std::function<void(platform::AboutButton)> pressed) override {
        if (window_) return base::ok();
        pressed_ = std::move(pressed);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, description.title.c_str());
        gtk_window_set_default_size(window, 280, 312);
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
        gtk_container_set_border_width(GTK_CONTAINER(column), 16);
        if (GList* icons = gtk_window_get_default_icon_list()) {
            GdkPixbuf* largest = GDK_PIXBUF(icons->data);
            for (GList* at = icons->next; at != nullptr; at = at->next) {
                if (gdk_pixbuf_get_width(GDK_PIXBUF(at->data)) > gdk_pixbuf_get_width(largest))
                    largest = GDK_PIXBUF(at->data);
            }
            GdkPixbuf* icon = gdk_pixbuf_scale_simple(largest, 128, 128, GDK_INTERP_BILINEAR);
            gtk_box_pack_start(GTK_BOX(column), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
            g_object_unref(icon);
            g_list_free(icons);
        }
        GtkWidget* name = gtk_label_new(nullptr);
        gchar* markup = g_markup_printf_escaped("<span weight=\"bold\" size=\"16pt\">%s</span>", description.name.c_str());
        gtk_label_set_markup(GTK_LABEL(name), markup);
        g_free(markup);
        gtk_label_set_selectable(GTK_LABEL(name), TRUE);
        gtk_box_pack_start(GTK_BOX(column), name, FALSE, FALSE, 0);
        GtkWidget* version = gtk_label_new(description.version_line.c_str());
        gtk_label_set_selectable(GTK_LABEL(version), TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(version), "dim-label");
        gtk_box_pack_start(GTK_BOX(column), version, FALSE, FALSE, 0);

        GtkWidget* links = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_halign(links, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(links), button(description.terms, platform::AboutButton::terms, true), FALSE, FALSE, 0);
        GtkWidget* dot = gtk_label_new("\u00B7");
        gtk_widget_set_size_request(dot, 16, -1);
        gtk_style_context_add_class(gtk_widget_get_style_context(dot), "dim-label");
        gtk_box_pack_start(GTK_BOX(links), dot, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(links), button(description.acknowledgements, platform::AboutButton::acknowledgements, true),
                           FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), links, FALSE, FALSE, 8);

        copy_ = button(description.copy, platform::AboutButton::copy, false);
        gtk_button_set_image(GTK_BUTTON(copy_), gtk_image_new_from_icon_name("edit-copy", GTK_ICON_SIZE_BUTTON));
        gtk_button_set_always_show_image(GTK_BUTTON(copy_), TRUE);
        gtk_widget_set_halign(copy_, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(column), copy_, FALSE, FALSE, 8);

        gtk_container_add(GTK_CONTAINER(window_), column);
        gtk_widget_show_all(column);
        return base::ok();
    }

    void raise() override {
        if (!window_) return;
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    void set_copy_title(const std::string& title) override {
        if (copy_) gtk_button_set_label(GTK_BUTTON(copy_), title.c_str());
    }

private:
    struct Press {
        GtkAboutWindow* self;
        platform::AboutButton button;
    };

    GtkWidget* button(const std::string& label, platform::AboutButton which, bool link) {
        GtkWidget* made = gtk_button_new_with_label(label.c_str());
        if (link) {
            gtk_button_set_relief(GTK_BUTTON(made), GTK_RELIEF_NONE);
            gtk_style_context_add_class(gtk_widget_get_style_context(made), "link");
        }
        g_signal_connect_data(made, "clicked", G_CALLBACK(on_clicked), new Press{this, which},
                              [](gpointer data, GClosure*) { delete static_cast<Press*>(data); }, GConnectFlags(0));
        return made;
    }

    static void on_clicked(GtkButton*, gpointer data) {
        auto* press = static_cast<Press*>(data);
        if (press->self->pressed_) press->self->pressed_(press->button);
    }

    void destroy() {
        if (window_) gtk_widget_destroy(window_);
        window_ = nullptr;
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* copy_ = nullptr;
    std::function<void(platform::AboutButton)> pressed_;
};

}  // namespace

std::unique_ptr<platform::AboutWindow> make_about_window(GtkDesktop::Impl& impl) {
    return std::make_unique<GtkAboutWindow>(impl);
}

}  // namespace wynd::gtk
