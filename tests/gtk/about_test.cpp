// The About window on the GTK desktop: one GtkWindow of 280 × 312 across two
// shows and a close, its version line, the copy button putting the version
// info on the CLIPBOARD selection and reading "Copied", where the link row
// and the copy button are placed, and what clicks on the links open.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wynd/build_settings.hpp>

#include "common/display.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "context/release_channel/channels.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/about/about.hpp"
#include "interface/about/version_text.hpp"
#include "shell/app.hpp"

// Last: Xlib's macros would clash with the names above.
#include "gtk/support/x_desktop.hpp"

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

// A widget's frame in the window's content, and the content's size.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
};
Frame frame_in(GtkWidget* widget, GtkWidget* content) {
    Frame frame;
    gtk_widget_translate_coordinates(widget, content, 0, 0, &frame.x, &frame.y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    frame.width = allocation.width;
    frame.height = allocation.height;
    return frame;
}
int natural_width(GtkWidget* widget) {
    int width = 0;
    gtk_widget_get_preferred_width(widget, nullptr, &width);
    return width;
}

// Shows the About window; the one window it opened, or null.
GtkWindow* show_about(GtkApp& running) {
    return running.on_main([&] {
        about::show(running.handle());
        auto windows = about_windows();
        return windows.size() == 1 ? windows[0] : nullptr;
    });
}

// Turns the loop until the window is on screen and laid out.
bool laid_out(GtkApp& running, GtkWindow* window) {
    for (int i = 0; i < 200; ++i) {
        const bool ready = running.on_main([&] {
            running.handle().turn_loop_for(std::chrono::milliseconds(10));
            GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
            return gtk_widget_get_mapped(GTK_WIDGET(window)) && content &&
                   gtk_widget_get_allocated_width(content) > 1;
        });
        if (ready) return true;
    }
    return false;
}

TEST(GtkAbout, TheLinkRowAndTheButtonBelowAreCentredAtTheirFittedWidths) {
    WYND_SKIP_WITHOUT_DISPLAY();
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        GtkWindow* window = show_about(running);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(laid_out(running, window));
        Frame copy_frame;
        running.on_main([&] {
            GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
            EXPECT_EQ(gtk_widget_get_allocated_width(content), 280);
            EXPECT_EQ(gtk_widget_get_allocated_height(content), 312);
            // The name and version can be selected, but nothing shows
            // selected when the window opens.
            std::vector<GtkWidget*> widgets;
            collect(content, widgets);
            for (GtkWidget* widget : widgets)
                if (GTK_IS_LABEL(widget))
                    EXPECT_FALSE(gtk_label_get_selection_bounds(GTK_LABEL(widget), nullptr, nullptr))
                        << "\"" << gtk_label_get_text(GTK_LABEL(widget)) << "\" shows selected";
            GtkWidget* terms = find(window, "Terms");
            GtkWidget* dot = find(window, "\u00B7");
            GtkWidget* acknowledgements = find(window, "Acknowledgements");
            GtkWidget* copy = find(window, "Copy version info");
            ASSERT_TRUE(terms && dot && acknowledgements && copy);

            // The row: Terms, the 16-point dot, Acknowledgements, each at its
            // natural width, the whole centred (a half point rounded away
            // from zero), their bottoms 66 points above the window's.
            const Frame t = frame_in(terms, content), d = frame_in(dot, content), a = frame_in(acknowledgements, content);
            EXPECT_EQ(t.width, natural_width(terms));
            EXPECT_EQ(a.width, natural_width(acknowledgements));
            EXPECT_EQ(t.x, int(std::round((280.0 - t.width - 16 - a.width) / 2)));
            EXPECT_EQ(d.x, t.x + t.width);
            EXPECT_EQ(d.width, 16);
            EXPECT_EQ(d.height, t.height);
            EXPECT_EQ(a.x, t.x + t.width + 16);
            const int right = 280 - (a.x + a.width);
            EXPECT_LE(std::abs(right - t.x), 1) << "left " << t.x << ", right " << right;
            for (const Frame& f : {t, d, a}) EXPECT_EQ(f.y + f.height, 312 - 66);
            // Terms and Acknowledgements read as links: their text is not
            // drawn in the colour of the name's.
            const auto text_colour = [](GtkWidget* label) {
                GdkRGBA colour{};
                gtk_style_context_get_color(gtk_widget_get_style_context(label), gtk_widget_get_state_flags(label),
                                            &colour);
                return colour;
            };
            GtkWidget* name = find(window, "Wynd");
            ASSERT_NE(name, nullptr);
            const GdkRGBA plain = text_colour(name);
            for (GtkWidget* link : {terms, acknowledgements}) {
                const GdkRGBA colour = text_colour(gtk_bin_get_child(GTK_BIN(link)));
                EXPECT_FALSE(gdk_rgba_equal(&colour, &plain))
                    << gtk_button_get_label(GTK_BUTTON(link)) << " is drawn like the name";
            }

            // The copy button: centred at its natural width, its bottom 24
            // points above the window's.
            const Frame c = frame_in(copy, content);
            EXPECT_EQ(c.width, natural_width(copy));
            EXPECT_EQ(c.x, int(std::round((280.0 - c.width) / 2)));
            EXPECT_EQ(c.y + c.height, 312 - 24);
            EXPECT_LT(t.y + t.height, c.y) << "the link row is above the copy button";
            copy_frame = c;

            // Its shorter title leaves the button where and as wide as it was.
            running.handle().facilities().about_window.set_copy_title("Copied");
        });
        running.on_main([&] {
            running.handle().turn_loop_for(std::chrono::milliseconds(50));
            GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
            GtkWidget* copied = find(window, "Copied");
            ASSERT_NE(copied, nullptr);
            const Frame c = frame_in(copied, content);
            EXPECT_EQ(c.x, copy_frame.x);
            EXPECT_EQ(c.y, copy_frame.y);
            EXPECT_EQ(c.width, copy_frame.width);
            EXPECT_EQ(c.height, copy_frame.height);
        });
    });
}

#if defined(WYND_HAVE_XTEST)
// With the desktop's tools recorded: a click on Terms opens the terms page
// in the browser; a click on Acknowledgements, while the main window exists,
// tells its page to show them.
TEST(GtkAbout, ClickingTermsAndAcknowledgementsOpensWhatTheyName) {
    WYND_SKIP_WITHOUT_DISPLAY();
    const char* display_name = x_display_name();
    TempDir dir("wynd-about-links");
    const auto log = dir.path() / "tool.log";
    ScopedEnv tool("WYND_OPENER_TOOL", WYND_RECORD_TOOL);
    ScopedEnv tool_log("WYND_RECORD_TOOL_LOG", log.string());
    const char* page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.__opened = 0;
window.addEventListener('wynd:acknowledgements-open', function () { window.__opened += 1; });
</script></head><body>main window</body></html>)";
    GtkApp app({.pages = {{"/window.html", {.body = page}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        // The main window exists, hidden, so nothing covers the About window.
        running.open("window", running.page_url("/window.html"), false);
        ASSERT_TRUE(running.wait_loaded("window", running.page_url("/window.html")));
        GtkWindow* window = show_about(running);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(laid_out(running, window));
        // The centre of a button on the screen.
        auto centre = [&](const std::string& text) {
            return running.on_main([&] {
                GtkWidget* button = find(window, text);
                std::pair<int, int> at{-1, -1};
                if (!button) return at;
                int x = 0, y = 0;
                gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
                GtkAllocation allocation;
                gtk_widget_get_allocation(button, &allocation);
                at = {x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2};
                return at;
            });
        };
        auto read_log = [&] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };
        Display* display = XOpenDisplay(display_name);
        ASSERT_NE(display, nullptr);

        const auto terms = centre("Terms");
        ASSERT_GE(terms.first, 0);
        click_at(display, terms.first, terms.second);
        const std::string opened = std::string(R"(["gio","open","--",")") + WYND_TERMS_URL + "\"]\n";
        EXPECT_TRUE(poll_until(std::chrono::seconds(10), [&] { return read_log() == opened; })) << read_log();

        const auto acknowledgements = centre("Acknowledgements");
        ASSERT_GE(acknowledgements.first, 0);
        click_at(display, acknowledgements.first, acknowledgements.second);
        EXPECT_TRUE(running.wait_script("window", "return window.__opened === 1;"));
        EXPECT_EQ(read_log(), opened) << "the page shows them: no tool runs";
        XCloseDisplay(display);
    });
}
#endif

TEST(GtkAbout, OneWindowAcrossTwoShowsAndACloseAndItsCopyButton) {
    WYND_SKIP_WITHOUT_DISPLAY();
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
