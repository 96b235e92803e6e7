// The About window on the GTK desktop: one GtkWindow of 280 × 312 across two
// shows and a close, its version line, and the copy button putting the
// version info on the CLIPBOARD selection and reading "Copied".

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <wynd/build_settings.hpp>

#include "about/about.hpp"
#include "about/version_text.hpp"
#include "gtk/support/gtk_app.hpp"
#include "release_channel/channels.hpp"

namespace wynd::testing {
namespace {

// The toplevels titled "About Wynd".
std::vector<GtkWindow*> about_windows() {
    std::vector<GtkWindow*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at; at = at->next) {
        auto* window = GTK_WINDOW(at->data);
        if (g_strcmp0(gtk_window_get_title(window), "About Wynd") == 0) found.push_back(window);
    }
    g_list_free(toplevels);
    return found;
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    out.push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { collect(child, *static_cast<std::vector<GtkWidget*>*>(data)); },
            &out);
}

// The button or label whose text is `text`.
GtkWidget* find(GtkWindow* window, const std::string& text) {
    std::vector<GtkWidget*> widgets;
    collect(GTK_WIDGET(window), widgets);
    for (GtkWidget* widget : widgets) {
        const char* shown = GTK_IS_BUTTON(widget)  ? gtk_button_get_label(GTK_BUTTON(widget))
                            : GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget))
                                                   : nullptr;
        if (shown && text == shown) return widget;
    }
    return nullptr;
}

TEST(GtkAbout, OneWindowAcrossTwoShowsAndACloseAndItsCopyButton) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        const std::string channel(release_channel::current());
        running.on_main([&] {
            about::show(running.handle());
            auto windows = about_windows();
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(windows[0])));
            int width = 0, height = 0;
            gtk_window_get_default_size(windows[0], &width, &height);
            EXPECT_EQ(width, 280);
            EXPECT_EQ(height, 312);
            EXPECT_NE(find(windows[0], "Wynd"), nullptr);
            EXPECT_NE(find(windows[0], about::version_line(WYND_VERSION, channel)), nullptr);
            EXPECT_NE(find(windows[0], "Terms"), nullptr);
            EXPECT_NE(find(windows[0], "Acknowledgements"), nullptr);

            // Closing only hides it; the next show brings the same window.
            gtk_window_close(windows[0]);
        });
        running.on_main([&] {
            running.handle().turn_loop_for(std::chrono::milliseconds(50));
            auto windows = about_windows();
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(windows[0])));
            about::show(running.handle());
            auto again = about_windows();
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0], windows[0]);
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(again[0])));

            GtkWidget* copy = find(again[0], "Copy version info");
            ASSERT_NE(copy, nullptr);
            gtk_button_clicked(GTK_BUTTON(copy));
        });
        // The copy is made on the main thread; its title changes there too.
        std::string title;
        for (int i = 0; i < 100 && title != "Copied"; ++i) {
            title = running.on_main([&] {
                auto windows = about_windows();
                GtkWidget* copied = windows.empty() ? nullptr : find(windows[0], "Copied");
                return std::string(copied ? "Copied" : "");
            });
            if (title != "Copied") std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(title, "Copied");
        auto text = running.on_main([&] {
            gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            std::string out = held ? held : "";
            g_free(held);
            return out;
        });
        EXPECT_EQ(text, about::version_info(WYND_VERSION, channel));
    });
}

}  // namespace
}  // namespace wynd::testing
