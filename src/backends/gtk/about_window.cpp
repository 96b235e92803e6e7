// The GTK desktop's About window: a fixed 280 x 312 GtkWindow with the
// application's icon as it is when the window is built (the largest picture
// of the default icon list, at 128 x 128; none when there is none), the name
// in bold, the version line, the two link buttons with a middle dot between
// them, and the copy button with the theme's edit-copy icon, each at a fixed
// place; the link row and the copy button are centred at their fitted
// widths. Closing it only hides it.

#include "backends/gtk/about_window.hpp"
#include "backends/gtk/impl.hpp"
#include "interface/about/version_text.hpp"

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

        // Every widget sits at a fixed place of the 280 x 312 content, given
        // below from its bottom-left corner as the layout is drawn up.
        GtkWidget* content = gtk_fixed_new();
        gtk_widget_set_size_request(content, int(WIDTH), int(HEIGHT));
        gtk_container_add(GTK_CONTAINER(window_), content);
        if (GList* icons = gtk_window_get_default_icon_list()) {
            GdkPixbuf* largest = GDK_PIXBUF(icons->data);
            for (GList* at = icons->next; at != nullptr; at = at->next) {
                if (gdk_pixbuf_get_width(GDK_PIXBUF(at->data)) > gdk_pixbuf_get_width(largest))
                    largest = GDK_PIXBUF(at->data);
            }
            GdkPixbuf* icon = gdk_pixbuf_scale_simple(largest, 128, 128, GDK_INTERP_BILINEAR);
            GtkWidget* image = gtk_image_new_from_pixbuf(icon);
            g_object_unref(icon);
            g_list_free(icons);
            gtk_widget_set_size_request(image, 128, 128);
            put(content, image, 76, 152, 128);
        }
        GtkWidget* name = gtk_label_new(nullptr);
        gchar* markup = g_markup_printf_escaped("<span weight=\"bold\" size=\"16pt\">%s</span>", description.name.c_str());
        gtk_label_set_markup(GTK_LABEL(name), markup);
        g_free(markup);
        put(content, row_label(name), 0, 122, 22);
        GtkWidget* version = row_label(gtk_label_new(description.version_line.c_str()));
        gtk_style_context_add_class(gtk_widget_get_style_context(version), "dim-label");
        put(content, version, 0, 102, 18);

        // The link row: "Terms", a 16-point middle dot, "Acknowledgements",
        // centred as one row at their fitted widths.
        GtkWidget* terms = button(description.terms, platform::AboutButton::terms, true);
        GtkWidget* acknowledgements =
            button(description.acknowledgements, platform::AboutButton::acknowledgements, true);
        GtkWidget* dot = gtk_label_new("\u00B7");
        gtk_style_context_add_class(gtk_widget_get_style_context(dot), "dim-label");
        copy_ = button(description.copy, platform::AboutButton::copy, false);
        gtk_button_set_image(GTK_BUTTON(copy_), gtk_image_new_from_icon_name("edit-copy", GTK_ICON_SIZE_BUTTON));
        gtk_button_set_always_show_image(GTK_BUTTON(copy_), TRUE);
        // Measured inside the window, where the theme's styles apply.
        for (GtkWidget* widget : {terms, dot, acknowledgements, copy_}) gtk_fixed_put(GTK_FIXED(content), widget, 0, 0);
        gtk_widget_show_all(content);
        const auto [terms_width, terms_height] = fitted(terms);
        const auto [acknowledgements_width, acknowledgements_height] = fitted(acknowledgements);
        const double links = about::link_row_x(terms_width, acknowledgements_width);
        place(content, terms, links, LINKS_Y, terms_width, terms_height);
        place(content, dot, links + terms_width, LINKS_Y, DOT, terms_height);
        place(content, acknowledgements, links + terms_width + DOT, LINKS_Y, acknowledgements_width,
              acknowledgements_height);
        // The copy button keeps this size when its title reads "Copied".
        const auto [copy_width, copy_height] = fitted(copy_);
        place(content, copy_, about::centred_x(copy_width), COPY_Y, copy_width, copy_height);
        // The keyboard starts on the copy button: a window shown with no
        // focus gives it to its first focusable widget, the name's label,
        // which then shows its whole text selected.
        gtk_window_set_focus(GTK_WINDOW(window_), copy_);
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
    static constexpr double WIDTH = 280;
    static constexpr double HEIGHT = 312;
    static constexpr double DOT = 16;
    static constexpr double LINKS_Y = 66;
    static constexpr double COPY_Y = 24;

    struct Size {
        double width;
        double height;
    };

    // The natural size of a widget as its theme draws it.
    static Size fitted(GtkWidget* widget) {
        int width = 0, height = 0;
        gtk_widget_get_preferred_width(widget, nullptr, &width);
        gtk_widget_get_preferred_height_for_width(widget, width, nullptr, &height);
        return {double(width), double(height)};
    }

    // Moves `widget` (already in `content`) to the frame whose bottom-left
    // corner is (x, y), counted from the content's bottom-left corner.
    static void place(GtkWidget* content, GtkWidget* widget, double x, double y, double width, double height) {
        gtk_widget_set_size_request(widget, int(width), int(height));
        gtk_fixed_move(GTK_FIXED(content), widget, int(x), int(HEIGHT - y - height));
    }
    static void put(GtkWidget* content, GtkWidget* widget, double x, double y, double height) {
        gtk_fixed_put(GTK_FIXED(content), widget, int(x), int(HEIGHT - y - height));
    }

    // A selectable label across the whole width, its text centred.
    static GtkWidget* row_label(GtkWidget* label) {
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_widget_set_size_request(label, int(WIDTH), -1);
        return label;
    }

    struct Press {
        GtkAboutWindow* self;
        platform::AboutButton button;
    };

    GtkWidget* button(const std::string& label, platform::AboutButton which, bool link) {
        GtkWidget* made = gtk_button_new_with_label(label.c_str());
        if (link) {
            gtk_button_set_relief(GTK_BUTTON(made), GTK_RELIEF_NONE);
            // Drawn in the theme's link colour, as a link button is.
            gtk_widget_set_state_flags(made, GTK_STATE_FLAG_LINK, FALSE);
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
