// The GTK desktop's status item on a session bus of the test's own, as a
// panel meets it: it is on the bus with its menu before any panel is there,
// registers with the panel's StatusNotifierWatcher when one appears and
// again when it restarts, exports its menu over com.canonical.dbusmenu and
// its icon as a symbolic icon and as pictures; a panel's activation is a
// left click that reaches the remote interface's page once the left-click
// menu is off. And on a real panel (xfce4-panel's status tray, on an X
// display of its own), dark and light, the icon stands out.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <thread>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "common/child_process.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/fresh_process.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"
#include "gtk/support/status_watcher.hpp"
#include "interface/menu/menu.hpp"
#include "interface/menu/tray.hpp"
#include "interface/menu_bar/state.hpp"
#include "interface/skin/preference.hpp"
#include "overlay/displays/displays.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

template <class F>
bool soon(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// ---- Colours --------------------------------------------------------------

struct Rgb {
    double r, g, b;  // 0..255
};

// Relative luminance (sRGB).
double luminance(Rgb c) {
    auto linear = [](double v) {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(Rgb a, Rgb b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

constexpr Rgb DARK{0x35, 0x35, 0x35};
constexpr Rgb LIGHT{0xf0, 0xf0, 0xf0};

// How many pixels of an ARGB32 (network order) picture laid over
// `background` stand at least 3:1 against it.
int standing_out(const std::vector<std::uint8_t>& argb, Rgb background) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
        const double a = argb[i] / 255.0;
        const Rgb over{argb[i + 1] * a + background.r * (1 - a), argb[i + 2] * a + background.g * (1 - a),
                       argb[i + 3] * a + background.b * (1 - a)};
        if (contrast(over, background) >= 3) ++count;
    }
    return count;
}

// ---- The item as the panel's side sees it ------------------------------------

std::string string_of(GVariant* value) {
    if (!value) return "<unreadable>";
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : "<" + std::string(g_variant_get_type_string(value)) + ">";
    g_variant_unref(value);
    return out;
}

std::optional<bool> bool_of(GVariant* value) {
    if (!value) return std::nullopt;
    std::optional<bool> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(value);
    g_variant_unref(value);
    return out;
}

struct Pixmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> argb;
};

std::vector<Pixmap> pixmaps_of(GVariant* value) {
    std::vector<Pixmap> out;
    if (!value) return out;
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
        GVariant* entry = g_variant_get_child_value(value, i);
        Pixmap pixmap;
        GVariant* bytes = nullptr;
        g_variant_get(entry, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        pixmap.argb.assign(data, data + size);
        out.push_back(std::move(pixmap));
        g_variant_unref(bytes);
        g_variant_unref(entry);
    }
    g_variant_unref(value);
    return out;
}

std::string item_prefix() { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-"; }

// The drawn GtkMenu that shows on screen now, if any (main thread).
GtkWidget* shown_menu() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* at = windows; at; at = at->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(at->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = child;
    }
    g_list_free(windows);
    return found;
}

TEST(GtkStatusItem, LivesWithoutAPanelRegistersWhenOneAppearsAndExportsItsMenuAndIcon) {
    // The item joins GIO's one session bus of the process.
    RUN_IN_A_FRESH_PROCESS();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Watcher onlooker(bus.address(), false);
    ASSERT_TRUE(onlooker.connected());
    fs::path icon_folder;
    {
        GtkApp app({});
        if (!app.started()) GTEST_SKIP() << app.error();
        std::mutex mutex;
        std::vector<std::string> chosen;
        app.run([&](GtkApp& a) {
            auto h = a.handle();
            auto created = a.on_main([&] {
                h.facilities().menus.on_menu_event([&](const std::string& id) {
                    std::lock_guard lock(mutex);
                    chosen.push_back(id);
                });
                platform::StatusItemSpec spec;
                spec.id = "wynd-overlay";
                spec.icon = menu::tray::icon();
                spec.tooltip = "Wynd";
                spec.menu = menu::tray::default_menu(h.facilities().menus);
                return h.facilities().status_items.create(std::move(spec));
            });
            ASSERT_TRUE(created) << created.error();

            // No panel yet: the item is on the bus with its menu all the same.
            std::string name;
            ASSERT_TRUE(soon([&] {
                auto names = onlooker.names_starting(item_prefix());
                if (names.size() == 1) name = names[0];
                return !name.empty() && bool_of(onlooker.property_of(name, "ItemIsMenu")).has_value();
            })) << "the item never came on the bus";
            EXPECT_EQ(bool_of(onlooker.property_of(name, "ItemIsMenu")), true);
            const std::string menu_path = string_of(onlooker.property_of(name, "Menu"));
            using Texts = std::vector<std::string>;
            EXPECT_TRUE(soon([&] {
                return texts(layout(onlooker, menu_path, name)) == Texts{"Open Wynd", "-", "Quit Wynd"};
            })) << ::testing::PrintToString(texts(layout(onlooker, menu_path, name)));

            // The icon: a symbolic one in the item's icon theme folder, whose
            // drawing is the template's mask...
            const std::string icon_name = string_of(onlooker.property_of(name, "IconName"));
            EXPECT_TRUE(icon_name.ends_with("-symbolic")) << icon_name;
            icon_folder = string_of(onlooker.property_of(name, "IconThemePath"));
            EXPECT_EQ(icon_folder.filename(), "wynd-status-" + std::to_string(::getpid()));
            const auto svg = icon_folder / "hicolor" / "scalable" / "status" / (icon_name + ".svg");
            GError* error = nullptr;
            GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(svg.c_str(), 44, 44, &error);
            ASSERT_NE(drawn, nullptr) << (error ? error->message : svg.string());
            const auto mask = menu::tray::icon();
            int differing = 0;
            for (int y = 0; y < 44; ++y)
                for (int x = 0; x < 44; ++x) {
                    const int got = gdk_pixbuf_get_pixels(drawn)[y * gdk_pixbuf_get_rowstride(drawn) + x * 4 + 3];
                    if (std::abs(got - mask.rgba[(y * 44 + x) * 4 + 3]) > 8) ++differing;
                }
            g_object_unref(drawn);
            EXPECT_EQ(differing, 0);
            // ...and pictures at the panels' usual sizes, each standing out
            // on a dark panel and on a light one.
            std::set<int> sides;
            for (const auto& pixmap : pixmaps_of(onlooker.property_of(name, "IconPixmap"))) {
                ASSERT_EQ(pixmap.argb.size(), std::size_t(pixmap.width) * pixmap.height * 4);
                sides.insert(pixmap.width);
                for (Rgb background : {DARK, LIGHT})
                    EXPECT_GE(standing_out(pixmap.argb, background), pixmap.width)
                        << pixmap.width << " px on " << luminance(background);
            }
            EXPECT_TRUE(std::ranges::includes(sides, std::set<int>{16, 22, 24, 32})) << ::testing::PrintToString(sides);

            // A panel comes: the item registers; the panel restarts: again.
            auto watcher = std::make_unique<Watcher>(bus.address());
            ASSERT_TRUE(soon([&] { return watcher->registrations() == 1; })) << "the item never registered";
            EXPECT_EQ(watcher->item()->first, name);
            watcher.reset();
            watcher = std::make_unique<Watcher>(bus.address());
            ASSERT_TRUE(soon([&] { return watcher->registrations() == 1; })) << "no registration after the restart";
            EXPECT_EQ(watcher->item()->first, name);

            // The page's render: check items, a separator between groups, a
            // disabled one; the panel's click on one is the menu's choice.
            platform::MenuPtr rendered;
            a.on_main([&] {
                auto menu = h.facilities().menus.new_menu();
                rendered = menu;
                (void)menu->append(platform::Menus::check("a", "Alpha", true, true));
                (void)menu->append(platform::Menus::separator());
                (void)menu->append(platform::Menus::check("b", "Beta", false, false));
                (void)h.facilities().status_items.set_menu("wynd-overlay", menu);
            });
            EXPECT_TRUE(soon([&] {
                return texts(layout(*watcher, menu_path)) == Texts{"Alpha [x]", "-", "Beta [ ] (off)"};
            })) << ::testing::PrintToString(texts(layout(*watcher, menu_path)));
            const auto entries = layout(*watcher, menu_path);
            ASSERT_FALSE(entries.empty());
            GVariant* shown =
                watcher->call(menu_path, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
            if (shown) g_variant_unref(shown);
            GVariant* clicked =
                watcher->call(menu_path, "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", entries[0].first, "clicked", g_variant_new_int32(0), 0u));
            ASSERT_NE(clicked, nullptr);
            g_variant_unref(clicked);
            EXPECT_TRUE(soon([&] {
                std::lock_guard lock(mutex);
                return chosen == std::vector<std::string>{"a"};
            })) << ::testing::PrintToString(chosen);
            // The application unchecking it is no choice of the user's.
            a.on_main([&] { (void)rendered->items()[0]->set_checked(false); });
            EXPECT_TRUE(soon([&] { return texts(layout(*watcher, menu_path))[0] == "Alpha [ ]"; }));
            a.on_main([&] { rendered.reset(); });
            std::lock_guard lock(mutex);
            EXPECT_EQ(chosen, std::vector<std::string>{"a"});
        });
    }
    // The icons' folder goes with the desktop, and the item with its name.
    EXPECT_FALSE(icon_folder.empty());
    EXPECT_FALSE(fs::exists(icon_folder));
    EXPECT_TRUE(soon([&] { return onlooker.names_starting(item_prefix()).empty(); }));
}

// With the remote interface active, the item as the application makes it:
// while a left click opens the menu, the panel is told so and an activation
// opens the menu at the pointer; once the left-click menu is off, the
// activation is a left click at the panel's point that reaches the page of
// `main` as `wynd://menu-bar-click`.
TEST(GtkStatusItem, ActivationIsALeftClickForTheRemotePageOnceTheLeftClickMenuIsOff) {
    RUN_IN_A_FRESH_PROCESS();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    TempDir config("wynd-status-click");
    GtkAppOptions options;
    options.pages["/main.html"] = TestPage{"text/html; charset=utf-8", "<!doctype html><title>main</title>", ""};
    options.access_check = shell::AccessCheck([](const shell::InvokeRequest&) { return std::nullopt; });
    GtkApp app(std::move(options));
    if (!app.started()) GTEST_SKIP() << app.error();
    app.run([&](GtkApp& a) {
        auto h = a.handle();
        const auto url = a.page_url("/main.html");
        a.open("main", url);
        ASSERT_TRUE(a.wait_loaded("main", url));
        auto listening = a.eval("main", "window.heard = []; await window.__WYND_SHELL__.listen("
                                        "'wynd://menu-bar-click', (e) => window.heard.push(e.payload)); return true;");
        ASSERT_TRUE(listening) << listening.error();
        auto installed = a.on_main([&] {
            skin::State active;
            active.active = true;
            h.manage<skin::Experimental>(config.path() / "experimental-ui.json", active, "", std::nullopt);
            return menu::install(h);
        });
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_TRUE(soon([&] { return watcher.item().has_value(); })) << "the item never registered";
        const std::string name = watcher.item()->first;
        auto activate = [&](const char* method, int x, int y) {
            GVariant* reply = watcher.call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                           g_variant_new("(ii)", x, y));
            if (reply) g_variant_unref(reply);
            return reply != nullptr;
        };
        auto heard = [&] { return a.eval("main", "return window.heard;"); };

        EXPECT_EQ(bool_of(watcher.property_of(name, "ItemIsMenu")), true);
        ASSERT_TRUE(activate("Activate", 300, 200));
        EXPECT_TRUE(soon([&] { return a.on_main([] { return shown_menu() != nullptr; }); }))
            << "the activation did not open the menu";
        a.on_main([] {
            if (auto* menu = shown_menu()) gtk_menu_popdown(GTK_MENU(menu));
        });

        ASSERT_TRUE(a.on_main([&] { return menu_bar::set_left_click_menu(h, menu::tray::ID, false); }));
        EXPECT_TRUE(soon([&] { return watcher.changes() == std::vector<std::string>{"ItemIsMenu=false"}; }))
            << ::testing::PrintToString(watcher.changes());
        EXPECT_EQ(bool_of(watcher.property_of(name, "ItemIsMenu")), false);
        ASSERT_TRUE(activate("Activate", 300, 200));
        ASSERT_TRUE(a.wait_script("main", "return window.heard.length > 0;"));
        // Other buttons are no click for the page.
        ASSERT_TRUE(activate("SecondaryActivate", 310, 210));
        ASSERT_TRUE(activate("Activate", 320, 220));
        ASSERT_TRUE(a.wait_script("main", "return window.heard.length > 1;"));
        auto told = heard();
        ASSERT_TRUE(told) << told.error();
        // Compared as unordered objects: the page's objects keep no order.
        EXPECT_EQ(nlohmann::json::parse(told->dump()),
                  nlohmann::json::parse(R"([{"bounds":{"x":300,"y":200,"width":0,"height":0},"button":"left"},
                                            {"bounds":{"x":320,"y":220,"width":0,"height":0},"button":"left"}])"));
        EXPECT_FALSE(a.on_main([] { return shown_menu() != nullptr; }));
    });
}

// ---- On a real panel ----------------------------------------------------------

// A panel's look: dark (the dark theme variant, whose symbolic icons are
// light) or light, on a background of one colour.
struct PanelLook {
    const char* name;
    bool dark;
    Rgb background;
};

void PrintTo(const PanelLook& look, std::ostream* out) { *out << look.name; }

std::string panel_config(const PanelLook& look) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
           "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
           "  <property name=\"panels\" type=\"array\">\n"
           "    <value type=\"int\" value=\"1\"/>\n"
           "    <property name=\"dark-mode\" type=\"bool\" value=\""
        << (look.dark ? "true" : "false")
        << "\"/>\n"
           "    <property name=\"panel-1\" type=\"empty\">\n"
           "      <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
           "      <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
           "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
           "      <property name=\"size\" type=\"uint\" value=\"32\"/>\n"
           "      <property name=\"background-style\" type=\"uint\" value=\"1\"/>\n"
           "      <property name=\"background-rgba\" type=\"array\">\n";
    for (double channel : {look.background.r, look.background.g, look.background.b, 255.0})
        out << "        <value type=\"double\" value=\"" << channel / 255 << "\"/>\n";
    out << "      </property>\n"
           "      <property name=\"plugin-ids\" type=\"array\"><value type=\"int\" value=\"1\"/></property>\n"
           "    </property>\n"
           "  </property>\n"
           "  <property name=\"plugins\" type=\"empty\">\n"
           "    <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
           "  </property>\n"
           "</channel>\n";
    return out.str();
}

// The top `height` rows of the X display's screen.
struct Strip {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};

std::optional<Strip> top_strip(const std::string& display_name, int height) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    std::optional<Strip> out;
    if (XImage* image = XGetImage(display, root, 0, 0, attributes.width, height, AllPlanes, ZPixmap)) {
        Strip strip{attributes.width, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                strip.pixels.push_back(
                    {double((pixel >> 16) & 0xff), double((pixel >> 8) & 0xff), double(pixel & 0xff)});
            }
        XDestroyImage(image);
        out = std::move(strip);
    }
    XCloseDisplay(display);
    return out;
}

// The strip's most common colour, and how many of its pixels stand at least
// 3:1 against it.
std::pair<Rgb, int> background_and_standing_out(const Strip& strip) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (const auto& p : strip.pixels) ++counts[{int(p.r), int(p.g), int(p.b)}];
    const auto most = std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first;
    const Rgb background{double(std::get<0>(most)), double(std::get<1>(most)), double(std::get<2>(most))};
    int count = 0;
    for (const auto& p : strip.pixels)
        if (contrast(p, background) >= 3) ++count;
    return {background, count};
}

// xfconf's daemon, under the architecture's library folder.
fs::path settings_daemon() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib", error))
        if (auto path = entry.path() / "xfce4" / "xfconf" / "xfconfd"; fs::exists(path)) return path;
    return "/usr/lib/xfce4/xfconf/xfconfd";
}

constexpr int PANEL_HEIGHT = 32;

// xfce4-panel along the top with its status tray alone, on an X display of
// its own (480 x 120) with its settings daemon and the test's bus, which
// becomes this process's session bus. `error` says what did not start.
class XfcePanel {
public:
    explicit XfcePanel(const PanelLook& look) {
        const fs::path xfconfd = settings_daemon();
        for (const fs::path program : {fs::path("/usr/bin/Xvfb"), fs::path("/usr/bin/xfce4-panel"), xfconfd})
            if (!fs::exists(program)) {
                missing = "needs " + program.string();
                return;
            }
        server_.emplace(ChildProcess::Options{
            .argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "480x120x24", "-nolisten", "tcp"}});
        auto number = server_->read_line(std::chrono::seconds(10));
        if (!number) {
            error = "Xvfb did not start";
            return;
        }
        display = ":" + *number;
        if (bus_.address().empty()) {
            error = "no bus";
            return;
        }
        session_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        const auto channels = home_.path() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        fs::create_directories(channels);
        std::ofstream(channels / "xfce4-panel.xml") << panel_config(look);
        auto env = Environment::current()
                       .set("DISPLAY", display)
                       .set("DBUS_SESSION_BUS_ADDRESS", bus_.address())
                       .set("HOME", home_.path().string())
                       .set("XDG_CONFIG_HOME", (home_.path() / "config").string())
                       .set("XDG_CACHE_HOME", (home_.path() / "cache").string())
                       .set("XDG_DATA_HOME", (home_.path() / "data").string())
                       .set("NO_AT_BRIDGE", "1")
                       .unset("SESSION_MANAGER");
        settings_.emplace(ChildProcess::Options{
            .argv = {xfconfd.string()}, .env = env, .stderr_file = home_.path() / "xfconfd.log"});
        onlooker.emplace(bus_.address(), false);
        if (!soon([&] { return !onlooker->names_starting("org.xfce.Xfconf").empty(); }, patience)) {
            error = "xfconfd did not start";
            return;
        }
        panel_.emplace(ChildProcess::Options{.argv = {"/usr/bin/xfce4-panel", "--disable-wm-check"},
                                             .env = env,
                                             .stderr_file = home_.path() / "panel.log"});
        if (!soon([&] { return !onlooker->names_starting("org.kde.StatusNotifierWatcher").empty(); }, patience))
            error = "the panel's status tray did not start";
    }
    ~XfcePanel() {
        if (!panel_) return;
        panel_->signal(SIGTERM);
        (void)panel_->wait();
    }

    // Runs xdotool on the panel's display.
    bool xdotool(const std::string& arguments) const {
        return std::system(("DISPLAY=" + display + " xdotool " + arguments).c_str()) == 0;
    }

    std::string missing;  // a program that is not installed
    std::string error;
    std::string display;
    std::optional<Watcher> onlooker;

private:
    std::optional<ChildProcess> server_;
    PrivateBus bus_;
    std::optional<ScopedEnv> session_;  // the process's session bus is the panel's
    TempDir home_{"wynd-status-panel"};
    std::optional<ChildProcess> settings_;
    std::optional<ChildProcess> panel_;
};

platform::Status make_item(GtkApp& a, bool left_click_menu = true,
                           std::function<void(const platform::TrayEvent&)> on_event = {}) {
    auto h = a.handle();
    return a.on_main([&] {
        platform::StatusItemSpec spec;
        spec.id = "wynd-overlay";
        spec.icon = menu::tray::icon();
        spec.tooltip = "Wynd";
        spec.menu = menu::tray::default_menu(h.facilities().menus);
        spec.left_click_menu = left_click_menu;
        spec.on_event = std::move(on_event);
        return h.facilities().status_items.create(std::move(spec));
    });
}

class GtkStatusItemOnPanel : public ::testing::TestWithParam<PanelLook> {};

// Before the item the panel is its background alone; once the item is made,
// its icon is there and stands out against the panel.
TEST_P(GtkStatusItemOnPanel, TheIconStandsOutAgainstThePanel) {
    const PanelLook look = GetParam();
    RUN_IN_A_FRESH_PROCESS();
    XfcePanel panel(look);
    if (!panel.missing.empty()) GTEST_SKIP() << panel.missing;
    ASSERT_EQ(panel.error, "");
    // The panel, once drawn, is its background all over.
    EXPECT_TRUE(soon([&] {
        auto before = top_strip(panel.display, PANEL_HEIGHT);
        return before && std::ranges::all_of(before->pixels, [&](Rgb p) { return contrast(p, look.background) < 1.1; });
    })) << "the panel never showed its background alone";

    GtkApp app({});
    if (!app.started()) GTEST_SKIP() << app.error();
    app.run([&](GtkApp& a) {
        auto created = make_item(a);
        ASSERT_TRUE(created) << created.error();
        // The ring of the icon at the tray's size is well over a hundred
        // pixels; a few stray ones are not an icon.
        int standing = 0;
        EXPECT_TRUE(soon([&] {
            auto after = top_strip(panel.display, PANEL_HEIGHT);
            standing = after ? background_and_standing_out(*after).second : 0;
            return standing >= 60;
        }, std::chrono::seconds(20))) << standing << " pixels stand out against the " << look.name << " panel";
    });
}

INSTANTIATE_TEST_SUITE_P(Looks, GtkStatusItemOnPanel,
                         ::testing::Values(PanelLook{"dark", true, DARK}, PanelLook{"light", false, LIGHT}),
                         [](const auto& info) { return std::string(info.param.name); });

// The icon's middle on the panel, from the pixels that stand out.
std::optional<std::pair<int, int>> icon_middle(const std::string& display) {
    auto strip = top_strip(display, PANEL_HEIGHT);
    if (!strip) return std::nullopt;
    const Rgb background = background_and_standing_out(*strip).first;
    int left = strip->width, right = -1, top = strip->height, bottom = -1;
    for (int y = 0; y < strip->height; ++y)
        for (int x = 0; x < strip->width; ++x)
            if (contrast(strip->pixels[std::size_t(y) * strip->width + x], background) >= 3) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return std::nullopt;
    return std::pair{(left + right) / 2, (top + bottom) / 2};
}

// Whether anything is drawn on the display below the panel (a menu).
bool drawn_below_panel(const std::string& display) {
    auto screen = top_strip(display, 120);
    if (!screen) return false;
    const Rgb empty = screen->pixels.back();
    for (std::size_t i = std::size_t(PANEL_HEIGHT) * screen->width; i < screen->pixels.size(); ++i)
        if (contrast(screen->pixels[i], empty) >= 1.5) return true;
    return false;
}

// The method calls that reach this process on its session bus connection
// (the items' own), by name, from construction to destruction.
class IncomingCalls {
public:
    IncomingCalls() : connection_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (connection_) filter_ = g_dbus_connection_add_filter(connection_, heard, this, nullptr);
    }
    ~IncomingCalls() {
        if (!connection_) return;
        g_dbus_connection_remove_filter(connection_, filter_);
        g_object_unref(connection_);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return names_.size();
    }
    // Whether `names` came in this order (others between them) after the
    // first `mark` calls.
    bool after(std::size_t mark, const std::vector<std::string>& names) {
        std::lock_guard lock(mutex_);
        std::size_t next = 0;
        for (std::size_t i = mark; i < names_.size() && next < names.size(); ++i)
            if (names_[i] == names[next]) ++next;
        return next == names.size();
    }

private:
    static GDBusMessage* heard(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            auto* self = static_cast<IncomingCalls*>(data);
            std::lock_guard lock(self->mutex_);
            self->names_.emplace_back(g_dbus_message_get_member(message));
        }
        return message;
    }

    GDBusConnection* connection_;
    guint filter_ = 0;
    std::mutex mutex_;
    std::vector<std::string> names_;
};

// The panel's own left click on the icon: with the left-click menu on, the
// panel opens the item's menu; with it off, the click reaches the item's
// handler as a left click at the pointer.
TEST(GtkStatusItemOnPanel, ALeftClickOnTheIconOpensTheMenuOrIsAClickAsTheItemSays) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    RUN_IN_A_FRESH_PROCESS();
    XfcePanel panel(PanelLook{"dark", true, DARK});
    if (!panel.missing.empty()) GTEST_SKIP() << panel.missing;
    ASSERT_EQ(panel.error, "");
    GtkApp app({});
    if (!app.started()) GTEST_SKIP() << app.error();
    std::mutex mutex;
    std::vector<platform::TrayEvent> events;
    app.run([&](GtkApp& a) {
        auto created = make_item(a, true, [&](const platform::TrayEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        });
        ASSERT_TRUE(created) << created.error();
        std::optional<std::pair<int, int>> middle;
        ASSERT_TRUE(soon([&] { return (middle = icon_middle(panel.display)).has_value(); }, std::chrono::seconds(20)))
            << "the icon never showed";
        const auto [x, y] = *middle;
        const std::string click = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";

        ASSERT_TRUE(panel.xdotool(click));
        EXPECT_TRUE(soon([&] { return drawn_below_panel(panel.display); })) << "the panel opened no menu";
        ASSERT_TRUE(panel.xdotool("key Escape"));
        ASSERT_TRUE(soon([&] { return !drawn_below_panel(panel.display); })) << "the menu did not close";
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(events.empty());
        }

        // The panel reads the item's properties anew when told and then
        // fetches its menu afresh; a click before that would still open
        // the menu.
        IncomingCalls calls;
        const std::size_t mark = calls.count();
        ASSERT_TRUE(a.on_main(
            [&] { return a.handle().facilities().status_items.set_left_click_menu("wynd-overlay", false); }));
        ASSERT_TRUE(soon([&] { return calls.after(mark, {"GetAll", "GetLayout"}); }, std::chrono::seconds(20)))
            << "the panel never read the item anew";
        ASSERT_TRUE(panel.xdotool(click));
        ASSERT_TRUE(soon([&] {
            std::lock_guard lock(mutex);
            return !events.empty();
        })) << "the click never reached the item";
        EXPECT_FALSE(drawn_below_panel(panel.display));
        std::lock_guard lock(mutex);
        const auto& event = events.front();
        EXPECT_EQ(event.kind, platform::TrayEvent::Kind::click);
        EXPECT_EQ(event.button, platform::TrayButton::left);
        EXPECT_FALSE(event.physical);
        EXPECT_EQ(event.rect.x, x);
        EXPECT_EQ(event.rect.y, y);
        EXPECT_EQ(event.rect.width, 0);
        EXPECT_EQ(event.rect.height, 0);
    });
}

}  // namespace
}  // namespace wynd::testing
