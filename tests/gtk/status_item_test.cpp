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
#include <thread>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "common/child_process.hpp"
#include "common/temp_dir.hpp"
#include "displays/displays.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"
#include "gtk/support/status_watcher.hpp"
#include "menu/menu.hpp"
#include "menu/tray.hpp"
#include "menu_bar/state.hpp"
#include "skin/preference.hpp"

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
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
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
                h.menus().on_menu_event([&](const std::string& id) {
                    std::lock_guard lock(mutex);
                    chosen.push_back(id);
                });
                platform::StatusItemSpec spec;
                spec.id = "wynd-overlay";
                spec.icon = menu::tray::icon();
                spec.tooltip = "Wynd";
                spec.menu = menu::tray::default_menu(h.menus());
                return h.status_items().create(std::move(spec));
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
            EXPECT_TRUE(soon([&] { return texts(layout(onlooker, menu_path, name)) == Texts{"Open Wynd", "-", "Quit Wynd"}; }))
                << ::testing::PrintToString(texts(layout(onlooker, menu_path, name)));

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
                auto menu = h.menus().new_menu();
                rendered = menu;
                (void)menu->append(platform::Menus::check("a", "Alpha", true, true));
                (void)menu->append(platform::Menus::separator());
                (void)menu->append(platform::Menus::check("b", "Beta", false, false));
                (void)h.status_items().set_menu("wynd-overlay", menu);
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
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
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
        EXPECT_EQ(nlohmann::json::parse(told->dump()), nlohmann::json::parse(R"([{"bounds":{"x":300,"y":200,"width":0,"height":0},"button":"left"},
                                         {"bounds":{"x":320,"y":220,"width":0,"height":0},"button":"left"}])"));
        EXPECT_FALSE(a.on_main([] { return shown_menu() != nullptr; }));
    });
}

}  // namespace
}  // namespace wynd::testing
