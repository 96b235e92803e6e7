// The launch panel drawn by the GTK desktop: a real toplevel that follows
// the panel's state, never takes focus, pulses its bar, and goes away when
// its owner closes it or when the desktop shuts down first.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "app/startup_alert/desktop_panel.hpp"
#include "app/startup_alert/launch_panel.hpp"
#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wynd::testing {
namespace {

const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>page</body></html>)";

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

// What GTK shows of the panel on screen.
struct PanelSeen {
    unsigned long xid = 0;
    std::string title;
    bool label_visible = false;
    std::string label;
    Box window;  // origin on screen, size
    Box screen;  // the monitor the panel is on
    Box label_box;
    Box bar_box;
    bool active = false;
    bool resizable = true;
    bool deletable = true;
    GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
};

GtkWidget* find_child(GtkWidget* container, GType type) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* item = children; item && !found; item = item->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type)) found = GTK_WIDGET(item->data);
    g_list_free(children);
    return found;
}

// Where `widget` lies in its toplevel.
Box box_of(GtkWidget* widget) {
    Box box{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &box.x, &box.y);
    return box;
}

// The mapped toplevels holding a progress bar (main thread).
std::vector<PanelSeen> panels_seen() {
    std::vector<PanelSeen> seen;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!gtk_widget_get_mapped(window)) continue;
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
        if (!overlay || !GTK_IS_OVERLAY(overlay)) continue;
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(overlay));
        if (!content || !GTK_IS_FIXED(content)) continue;
        GtkWidget* bar = find_child(content, GTK_TYPE_PROGRESS_BAR);
        GtkWidget* label = find_child(overlay, GTK_TYPE_LABEL);
        if (!bar || !label) continue;
        PanelSeen panel;
        GdkWindow* gdk_window = gtk_widget_get_window(window);
        panel.xid = gdk_x11_window_get_xid(gdk_window);
        panel.title = gtk_window_get_title(GTK_WINDOW(window)) ? gtk_window_get_title(GTK_WINDOW(window)) : "";
        panel.label_visible = gtk_widget_get_visible(label);
        panel.label = gtk_label_get_text(GTK_LABEL(label));
        gdk_window_get_origin(gdk_window, &panel.window.x, &panel.window.y);
        panel.window.width = gdk_window_get_width(gdk_window);
        panel.window.height = gdk_window_get_height(gdk_window);
        GdkRectangle monitor;
        gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window),
                                 &monitor);
        panel.screen = {monitor.x, monitor.y, monitor.width, monitor.height};
        panel.label_box = box_of(label);
        panel.bar_box = box_of(bar);
        panel.active = gtk_window_is_active(GTK_WINDOW(window));
        panel.resizable = gtk_window_get_resizable(GTK_WINDOW(window));
        panel.deletable = gtk_window_get_deletable(GTK_WINDOW(window));
        panel.hint = gtk_window_get_type_hint(GTK_WINDOW(window));
        seen.push_back(panel);
    }
    g_list_free(toplevels);
    return seen;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Reads the X server's own view with a connection of the test's.
class XView {
public:
    XView() : display_(XOpenDisplay(nullptr)) {}
    ~XView() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    unsigned long focus() const {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }
    // The input field of WM_HINTS: whether the window asks for keyboard focus.
    std::optional<bool> wants_input(unsigned long xid) const {
        XWMHints* hints = XGetWMHints(display_, xid);
        if (!hints) return std::nullopt;
        std::optional<bool> input;
        if (hints->flags & InputHint) input = hints->input != False;
        XFree(hints);
        return input;
    }
    std::string window_type(unsigned long xid) const {
        auto atom = cardinal(xid, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (!atom) return "";
        char* name = XGetAtomName(display_, *atom);
        std::string text = name ? name : "";
        if (name) XFree(name);
        return text;
    }
    std::optional<unsigned long> user_time(unsigned long xid) const {
        return cardinal(xid, "_NET_WM_USER_TIME", XA_CARDINAL);
    }
    // The pixels of a strip of the window, or empty when it is not viewable.
    std::vector<unsigned long> pixels(unsigned long xid, Box area) const {
        auto* previous = XSetErrorHandler(ignore_x_errors);
        std::vector<unsigned long> out;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, xid, &attributes) && attributes.map_state == IsViewable) {
            if (XImage* image = XGetImage(display_, xid, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap)) {
                for (int y = 0; y < area.height; ++y)
                    for (int x = 0; x < area.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffff);
                XDestroyImage(image);
            }
        }
        XSync(display_, False);
        XSetErrorHandler(previous);
        return out;
    }
    bool viewable(unsigned long xid) const {
        auto* previous = XSetErrorHandler(ignore_x_errors);
        XWindowAttributes attributes;
        bool shown = XGetWindowAttributes(display_, xid, &attributes) && attributes.map_state == IsViewable;
        XSync(display_, False);
        XSetErrorHandler(previous);
        return shown;
    }

private:
    std::optional<unsigned long> cardinal(unsigned long xid, const char* property, Atom type) const {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom name = XInternAtom(display_, property, False);
        if (XGetWindowProperty(display_, xid, name, 0, 1, False, type, &actual, &format, &count, &after, &data) !=
                Success ||
            !data || count == 0) {
            if (data) XFree(data);
            return std::nullopt;
        }
        const unsigned long value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
        return value;
    }
    Display* display_;
};

// A launch panel owned by the test body and dropped on the main thread, also
// when an assertion leaves the body early.
class MainThreadPanel {
public:
    explicit MainThreadPanel(GtkApp& app) : app_(app) {}
    ~MainThreadPanel() {
        try {
            app_.on_main([this] { panel_.reset(); });
        } catch (...) {
        }
    }
    void show() {
        app_.on_main([this] {
            startup_alert::use_desktop_panels(app_.handle());
            panel_.emplace(startup_alert::LaunchPanel::show());
        });
    }
    template <class F>
    void act(F action) {
        app_.on_main([&] { action(*panel_); });
    }
    void close() { app_.on_main([this] { panel_.reset(); }); }

private:
    GtkApp& app_;
    std::optional<startup_alert::LaunchPanel> panel_;
};

class GtkPanel : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
    }
    void TearDown() override { startup_alert::set_panel_view_factory({}); }

    static GtkAppOptions options() {
        GtkAppOptions options;
        options.pages["/index.html"] = TestPage{.body = PAGE};
        return options;
    }

    // Polls the panels on screen until `ready` holds for them.
    static std::vector<PanelSeen> wait_panels(GtkApp& app, const std::function<bool(const std::vector<PanelSeen>&)>& ready) {
        std::vector<PanelSeen> seen;
        for (int i = 0; i < 250; ++i) {
            seen = app.on_main([] { return panels_seen(); });
            if (ready(seen)) break;
            std::this_thread::sleep_for(20ms);
        }
        return seen;
    }
};

TEST_F(GtkPanel, FollowsTheLaunchPanelFromOpeningToUpdatingAndCloses) {
    GtkApp app(options());
    ASSERT_TRUE(app.started()) << app.error();
    XView x;
    ASSERT_TRUE(x.open());
    app.run([&](GtkApp& app) {
        MainThreadPanel panel(app);
        panel.show();
        auto seen = wait_panels(app, [](auto& seen) { return seen.size() == 1 && seen[0].bar_box.width > 1; });
        ASSERT_EQ(seen.size(), 1u);
        const PanelSeen opening = seen[0];
        EXPECT_EQ(opening.title, "Opening Wynd");
        EXPECT_FALSE(opening.label_visible);
        EXPECT_EQ(opening.label, "Preparing your projects for the latest version");
        EXPECT_FALSE(opening.resizable);
        EXPECT_FALSE(opening.deletable);
        EXPECT_EQ(opening.hint, GDK_WINDOW_TYPE_HINT_DIALOG);
        EXPECT_TRUE(x.viewable(opening.xid));
        EXPECT_EQ(x.window_type(opening.xid), "_NET_WM_WINDOW_TYPE_DIALOG");
        // 332 x 92, centred on its monitor; the bar 17 points above the
        // bottom edge, 288 wide, inset 22.
        EXPECT_EQ(opening.window.width, 332);
        EXPECT_EQ(opening.window.height, 92);
        EXPECT_NEAR(opening.window.x, opening.screen.x + (opening.screen.width - 332) / 2, 1);
        EXPECT_NEAR(opening.window.y, opening.screen.y + (opening.screen.height - 92) / 2, 1);
        EXPECT_EQ(opening.bar_box, (Box{22, 92 - 17 - 16, 288, 16}));

        // The bar is indeterminate and keeps moving.
        const Box strip = opening.bar_box;
        const auto before = x.pixels(opening.xid, strip);
        bool moved = false;
        for (int i = 0; i < 50 && !moved; ++i) {
            std::this_thread::sleep_for(50ms);
            const auto now = x.pixels(opening.xid, strip);
            moved = !now.empty() && now != before;
        }
        EXPECT_FALSE(before.empty());
        EXPECT_TRUE(moved) << "the progress bar does not pulse";

        // Asked for the mode it already shows: nothing changes.
        panel.act([](auto& panel) { panel.apply_mode(false); });
        seen = app.on_main([] { return panels_seen(); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Opening Wynd");
        EXPECT_FALSE(seen[0].label_visible);

        panel.act([](auto& panel) { panel.apply_mode(true); });
        seen = wait_panels(app, [](auto& seen) { return seen.size() == 1 && seen[0].label_box.width > 1; });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].xid, opening.xid);  // the same window
        EXPECT_EQ(seen[0].title, "Updating Wynd");
        EXPECT_TRUE(seen[0].label_visible);
        EXPECT_EQ(seen[0].label, "Preparing your projects for the latest version");
        EXPECT_EQ(seen[0].label_box, (Box{22, 92 - 43 - 36, 288, 36}));
        EXPECT_EQ(seen[0].window.width, 332);
        EXPECT_EQ(seen[0].window.height, 92);

        panel.act([](auto& panel) { panel.show_download(); });
        seen = app.on_main([] { return panels_seen(); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Updating Wynd");
        EXPECT_EQ(seen[0].label, "Downloading the latest version");

        panel.act([](auto& panel) { panel.apply_mode(false); });
        seen = app.on_main([] { return panels_seen(); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Opening Wynd");
        EXPECT_FALSE(seen[0].label_visible);

        panel.close();
        seen = wait_panels(app, [](auto& seen) { return seen.empty(); });
        EXPECT_TRUE(seen.empty());
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(x.viewable(opening.xid));
        EXPECT_TRUE(startup_alert::panels_on_screen().empty());
        // The pulse stopped with the panel: the loop keeps turning cleanly.
        app.on_main([&] { app.handle().backend().loop().turn_loop_for(300ms); });
    });
}

TEST_F(GtkPanel, NeverTakesFocusFromTheFocusedWindow) {
    GtkApp app(options());
    ASSERT_TRUE(app.started()) << app.error();
    XView x;
    ASSERT_TRUE(x.open());
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/index.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/index.html")));
        const unsigned long window = app.on_main([&] { return app.desktop().x11_window("window"); });
        app.on_main([&] { (void)app.desktop().focus_window("window"); });
        bool focused = false;
        for (int i = 0; i < 250 && !focused; ++i) {
            auto answer = app.on_main([&] { return app.desktop().window_focused("window"); });
            focused = answer && *answer && x.focus() == window;
            if (!focused) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(focused) << "the window never got focus";

        // Shown twice (the owner's panel closed in between) and switched while
        // the window has focus.
        for (int round = 0; round < 2; ++round) {
            MainThreadPanel panel(app);
            panel.show();
            auto seen = wait_panels(app, [&](auto& seen) { return seen.size() == 1 && x.viewable(seen[0].xid); });
            ASSERT_EQ(seen.size(), 1u);
            panel.act([](auto& panel) { panel.apply_mode(true); });
            app.on_main([&] { app.handle().backend().loop().turn_loop_for(300ms); });
            seen = app.on_main([] { return panels_seen(); });
            ASSERT_EQ(seen.size(), 1u);
            // The panel asks no window manager for focus, on map or later.
            EXPECT_EQ(x.wants_input(seen[0].xid), std::optional<bool>(false));
            EXPECT_EQ(x.user_time(seen[0].xid), std::optional<unsigned long>(0));
            EXPECT_FALSE(seen[0].active);
            EXPECT_EQ(x.focus(), window);
            auto still = app.on_main([&] { return app.desktop().window_focused("window"); });
            EXPECT_TRUE(still && *still);
            panel.close();
        }
        for (auto& event : app.events()) EXPECT_NE(event, "focused window false");
    });
}

TEST_F(GtkPanel, ClosedWithTheDesktopWhenTheLoopEndsFirst) {
    // Outlives the application, as the main thread's panel slot does.
    std::optional<startup_alert::LaunchPanel> panel;
    unsigned long xid = 0;
    XView x;
    ASSERT_TRUE(x.open());
    {
        GtkApp app(options());
        ASSERT_TRUE(app.started()) << app.error();
        app.run([&](GtkApp& app) {
            app.on_main([&] {
                startup_alert::use_desktop_panels(app.handle());
                panel.emplace(startup_alert::LaunchPanel::show());
            });
            auto seen = wait_panels(app, [&](auto& seen) { return seen.size() == 1 && x.viewable(seen[0].xid); });
            ASSERT_EQ(seen.size(), 1u);
            xid = seen[0].xid;
        });
    }
    // The desktop closed the panel as it shut down.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(panels_seen().empty());
    ASSERT_NE(xid, 0u);
    EXPECT_FALSE(x.viewable(xid));
    // The desktop is gone; the panel's owner still updates and drops it.
    panel->apply_mode(true);
    panel->show_download();
    EXPECT_EQ(startup_alert::panels_on_screen().size(), 1u);
    panel.reset();
    EXPECT_TRUE(startup_alert::panels_on_screen().empty());
    // No panel can be shown any more: the factory holds the application weakly.
    auto later = startup_alert::LaunchPanel::show();
    EXPECT_EQ(later.state().title, "Opening Wynd");
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(panels_seen().empty());
}

}  // namespace
}  // namespace wynd::testing
