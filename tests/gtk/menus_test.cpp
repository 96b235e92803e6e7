// The GTK desktop's global shortcuts under Xvfb, with keys pressed by
// xdotool as a user would: a bound key reaches the handler, an equal one is
// refused, a key another X client holds cannot be bound, and an unbound key
// reaches nothing. And its status item for real: a StatusNotifierWatcher of
// the test's own on a private session bus takes the item's registration and
// reads its menu over com.canonical.dbusmenu, as a panel would.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "base/log.hpp"
#include "displays/displays.hpp"
#include "menu/delivery.hpp"
#include "menu/menu.hpp"
#include "edit_history/edit_history.hpp"
#include "edit_menu_dimming/dimming.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"

namespace wynd::testing {
namespace {

bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

template <class F>
bool soon(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Another X client holding Alt+K on the root window.
class OtherClient {
public:
    OtherClient() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        code_ = XKeysymToKeycode(display_, XK_k);
        XGrabKey(display_, code_, Mod1Mask, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
    }
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
    KeyCode code_ = 0;
};

TEST(GtkGlobalShortcuts, ABoundKeyReachesTheHandlerUntilItIsUnbound) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    GtkApp app({});
    if (!app.started()) GTEST_SKIP() << app.error();
    const auto undo = *platform::parse_accelerator("CmdOrCtrl+Shift+Z");
    const auto plain = *platform::parse_accelerator("CmdOrCtrl+Z");
    std::atomic<int> undos{0};
    std::atomic<int> plains{0};
    app.run([&](GtkApp& a) {
        auto& shortcuts = a.handle().global_shortcuts();
        a.on_main([&] {
            shortcuts.on_event([&](const platform::HotKey& key, bool pressed) {
                EXPECT_TRUE(pressed);
                if (key == undo) ++undos;
                if (key == plain) ++plains;
            });
        });
        auto bound = a.on_main([&] { return shortcuts.register_hot_key(undo); });
        ASSERT_TRUE(bound) << bound.error();
        auto again = a.on_main([&] { return shortcuts.register_hot_key(*platform::parse_accelerator("Ctrl+Shift+z")); });
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "The hot key Ctrl+Shift+Z is already registered.");

        // With Shift held the key must still be told apart from Ctrl+Z.
        ASSERT_TRUE(xdotool("key ctrl+shift+z"));
        EXPECT_TRUE(soon([&] { return undos.load() == 1; }));
        EXPECT_EQ(plains.load(), 0);

        OtherClient other;
        ASSERT_TRUE(other.ok());
        auto held = a.on_main([&] { return shortcuts.register_hot_key(*platform::parse_accelerator("Alt+K")); });
        EXPECT_FALSE(held);

        ASSERT_TRUE(a.on_main([&] { return shortcuts.unregister_hot_key(undo); }));
        ASSERT_TRUE(xdotool("key ctrl+shift+z"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(undos.load(), 1);
    });
}

constexpr const char* WATCHER_XML =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// A panel's watcher: owns org.kde.StatusNotifierWatcher and keeps the
// items that register (their bus name and object path).
class Watcher : public BusPeer {
public:
    explicit Watcher(const std::string& address) : BusPeer(address) {
        run([&] {
            info_ = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
            static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection(), "/StatusNotifierWatcher",
                                                              info_->interfaces[0], &vtable, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        });
    }
    ~Watcher() override { stop(); }

    std::optional<std::pair<std::string, std::string>> item() {
        std::lock_guard lock(mutex_);
        return item_;
    }

    // A call on the item's connection from the watcher's: its answer, or
    // null when it failed (the caller waits for a later one or fails).
    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
        auto registered = item();
        if (!registered) return nullptr;
        GVariant* reply = nullptr;
        run([&] {
            GError* error = nullptr;
            reply = g_dbus_connection_call_sync(connection(), registered->first.c_str(), path.c_str(), interface,
                                                method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                &error);
            if (error) g_error_free(error);
        });
        return reply;
    }

private:
    void before_stop() override {
        if (registration_) g_dbus_connection_unregister_object(connection(), registration_);
        if (info_) g_dbus_node_info_unref(info_);
    }

    static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* argument = nullptr;
            g_variant_get(parameters, "(&s)", &argument);
            std::string given = argument ? argument : "";
            std::lock_guard lock(self->mutex_);
            if (given.starts_with("/")) self->item_ = {sender, given};
            else self->item_ = {given, "/StatusNotifierItem"};
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError**, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        const std::string property(name);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex_);
        if (self->item_) g_variant_builder_add(&items, "s", (self->item_->first + self->item_->second).c_str());
        return g_variant_builder_end(&items);
    }

    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    std::mutex mutex_;
    std::optional<std::pair<std::string, std::string>> item_;
};

// One entry of a dbusmenu layout: "label", "-" for a separator; a check
// item adds " [x]" or " [ ]", a disabled one " (off)".
std::string entry_text(GVariant* properties) {
    GVariantDict dict;
    g_variant_dict_init(&dict, properties);
    const gchar* type = nullptr;
    if (g_variant_dict_lookup(&dict, "type", "&s", &type) && std::string(type) == "separator") {
        g_variant_dict_clear(&dict);
        return "-";
    }
    const gchar* label = "";
    (void)g_variant_dict_lookup(&dict, "label", "&s", &label);
    std::string out = label;
    const gchar* toggle = nullptr;
    if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &toggle) && std::string(toggle) == "checkmark") {
        gint32 state = 0;
        (void)g_variant_dict_lookup(&dict, "toggle-state", "i", &state);
        out += state == 1 ? " [x]" : " [ ]";
    }
    gboolean enabled = TRUE;
    if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled) && !enabled) out += " (off)";
    g_variant_dict_clear(&dict);
    return out;
}

// The top level of the item's menu, with each entry's dbusmenu id.
std::vector<std::pair<gint32, std::string>> layout(Watcher& watcher, const std::string& menu_path) {
    std::vector<std::pair<gint32, std::string>> out;
    GVariant* reply = watcher.call(menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   g_variant_new("(iias)", 0, -1, nullptr));
    if (!reply) return out;
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        GVariant* properties = g_variant_get_child_value(child, 1);
        out.emplace_back(id, entry_text(properties));
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
}

std::vector<std::string> texts(const std::vector<std::pair<gint32, std::string>>& entries) {
    std::vector<std::string> out;
    for (const auto& [id, text] : entries) out.push_back(text);
    return out;
}

TEST(GtkStatusItem, RegistersWithThePanelAndExportsItsMenuAndItsClicks) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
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
            auto& menus = h.menus();
            auto menu = menus.new_menu();
            (void)menu->append(platform::Menus::item("open", "Open Wynd"));
            (void)menu->append(platform::Menus::separator());
            (void)menu->append(platform::Menus::item("quit", "Quit Wynd"));
            platform::StatusItemSpec spec;
            spec.id = "wynd-overlay";
            spec.icon = {2, 2, std::vector<std::uint8_t>(16, 0), true};
            spec.tooltip = "Wynd";
            spec.menu = menu;
            return h.status_items().create(std::move(spec));
        });
        ASSERT_TRUE(created) << created.error();
        ASSERT_TRUE(soon([&] { return watcher.item().has_value(); })) << "the item never registered";
        const auto item = *watcher.item();

        GVariant* property = watcher.call(item.second, "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
        ASSERT_NE(property, nullptr);
        GVariant* boxed = nullptr;
        g_variant_get(property, "(v)", &boxed);
        const std::string menu_path = g_variant_get_string(boxed, nullptr);
        g_variant_unref(boxed);
        g_variant_unref(property);

        using Texts = std::vector<std::string>;
        EXPECT_TRUE(soon([&] { return texts(layout(watcher, menu_path)) == Texts{"Open Wynd", "-", "Quit Wynd"}; }))
            << ::testing::PrintToString(texts(layout(watcher, menu_path)));

        // The page's render: check items, a separator between groups, a
        // disabled one.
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
            return texts(layout(watcher, menu_path)) == Texts{"Alpha [x]", "-", "Beta [ ] (off)"};
        })) << ::testing::PrintToString(texts(layout(watcher, menu_path)));

        const auto entries = layout(watcher, menu_path);
        ASSERT_FALSE(entries.empty());
        GVariant* shown = watcher.call(menu_path, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
        if (shown) g_variant_unref(shown);
        GVariant* clicked = watcher.call(menu_path, "com.canonical.dbusmenu", "Event",
                                         g_variant_new("(isvu)", entries[0].first, "clicked",
                                                       g_variant_new_int32(0), 0u));
        ASSERT_NE(clicked, nullptr);
        g_variant_unref(clicked);
        EXPECT_TRUE(soon([&] {
            std::lock_guard lock(mutex);
            return chosen == std::vector<std::string>{"a"};
        })) << ::testing::PrintToString(chosen);
        // The application unchecking it is no choice of the user's.
        a.on_main([&] { (void)rendered->items()[0]->set_checked(false); });
        EXPECT_TRUE(soon([&] { return texts(layout(watcher, menu_path))[0] == "Alpha [ ]"; }));
        a.on_main([&] { rendered.reset(); });
        std::lock_guard lock(mutex);
        EXPECT_EQ(chosen, std::vector<std::string>{"a"});
    });
}

// The Edit menu of the main window's menu bar with a page whose Board owns
// undo history: opened from the keyboard it shows the custom Undo dimmed as
// the page reported, and once it closes Ctrl+Z reaches the page.
TEST(GtkEditMenuFocus, OpenItDimsUndoClosedCtrlZReachesThePage) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    GtkAppOptions options;
    options.pages["/edit.html"] = TestPage{
        "text/html; charset=utf-8",
        "<!doctype html><html><body><textarea></textarea><script>window.__heard=[];"
        "window.addEventListener('wynd:edit-history',function(e){window.__heard.push(e.detail);e.preventDefault();});"
        "</script></body></html>",
        ""};
    GtkApp app(std::move(options));
    if (!app.started()) GTEST_SKIP() << app.error();
    app.run([&](GtkApp& a) {
        auto h = a.handle();
        const auto url = a.page_url("/edit.html");
        a.on_main([&] {
            shell::WindowConfig config;
            config.label = "window";
            config.title = "edit-window";
            config.url = url;
            config.frame = {0, 0, 640, 480};
            config.menu_bar = true;
            auto made = h.create_window(std::move(config));
            if (!made) throw std::runtime_error(made.error());
        });
        ASSERT_TRUE(a.wait_loaded("window", url));
        auto custom_undo_enabled = [&] {
            return a.on_main([&] {
                auto items = edit_history::custom_items(h);
                return items && items->first->enabled();
            });
        };
        // Whether the bar's first menu is showing, for the keys that move on from it.
        std::atomic<bool> first_open{false};
        a.on_main([&] {
            auto bar = h.menus().menu_bar();
            bar->items()[0]->submenu()->set_open_hooks([&] { first_open = true; }, [&] { first_open = false; });
            ASSERT_TRUE(edit_history::install(h, *bar));
            edit_menu_dimming::install(h);
            h.menus().on_menu_event([h](const std::string& id) { (void)edit_history::on_menu_event(h, id); });
        });
        ASSERT_TRUE(edit_history::heard(h, "window", true));
        ASSERT_TRUE(edit_menu_dimming::heard(h, "window", {false, true}));
        const auto window = a.on_main([&] { return a.desktop().x11_window("window"); });
        ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(window)));
        ASSERT_TRUE(soon([&] {
            return a.on_main([&] {
                edit_history::reconcile(h);
                return edit_history::board_owns(h) == std::optional<std::string>("window");
            });
        })) << "the page never became the first responder";

        // F10 opens the bar's first menu; two steps right is Edit.
        ASSERT_TRUE(xdotool("key F10"));
        ASSERT_TRUE(soon([&] { return first_open.load(); }));
        ASSERT_TRUE(xdotool("key Right Right"));
        EXPECT_TRUE(soon([&] { return !custom_undo_enabled(); }));
        ASSERT_TRUE(xdotool("key Escape Escape"));
        EXPECT_TRUE(soon([&] { return custom_undo_enabled(); }));

        ASSERT_TRUE(xdotool("key ctrl+z"));
        EXPECT_TRUE(soon([&] {
            auto heard = a.eval("window", "return window.__heard;");
            return heard && *heard == Json::array({"undo"});
        }));
    });
}

// A global shortcut rendered by the leading overlay page, pressed on the X
// display, reaches that page as `wynd:menu-command`, as does its status-item
// item clicked from the panel; a key another client holds is one line;
// after the reset the press reaches nothing.
TEST(GtkMenuRender, ABindingOfTheLeadingOverlayPageReachesItUntilTheReset) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    GtkAppOptions options;
    options.pages["/overlay-test.html"] = TestPage{
        "text/html; charset=utf-8",
        "<!doctype html><html><body><script>window.__commands=[];"
        "window.addEventListener('wynd:menu-command',function(e){window.__commands.push(e.detail);});"
        "</script></body></html>",
        ""};
    GtkApp app(std::move(options));
    if (!app.started()) GTEST_SKIP() << app.error();
    std::mutex mutex;
    std::string lines;
    base::set_stderr_sink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.append(line);
    });
    app.run([&](GtkApp& a) {
        auto h = a.handle();
        const auto url = a.page_url("/overlay-test.html");
        a.open("overlay", url);
        ASSERT_TRUE(a.wait_loaded("overlay", url));
        auto installed = a.on_main([&] {
            h.manage<displays::visibility::Visibility>(true);
            h.manage<displays::Displays>();
            const islands::geometry::Display primary{"1", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}};
            **h.state<displays::Displays>().registry.lock() = displays::registry::Registry{}.update({primary});
            return menu::install(h);
        });
        ASSERT_TRUE(installed) << installed.error();
        auto render = [&](std::vector<menu::GlobalShortcutBinding> bindings) {
            return a.on_main([&] {
                return menu::menu_render(h, "overlay", {{{"pick", "a", "Pick", false, true, std::nullopt}}, true, bindings});
            });
        };
        auto commands = [&] { return a.eval("overlay", "return window.__commands;"); };

        ASSERT_TRUE(render({{"undo-board", "CmdOrCtrl+Shift+Z"}}));
        ASSERT_TRUE(xdotool("key ctrl+shift+z"));
        EXPECT_TRUE(soon([&] {
            auto heard = commands();
            return heard && *heard == Json::array({"undo-board"});
        }));

        // The page's item chosen from the panel's menu.
        ASSERT_TRUE(soon([&] { return watcher.item().has_value(); })) << "the status item never registered";
        const std::string menu_path = [&] {
            GVariant* property = watcher.call(watcher.item()->second, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
            if (!property) return std::string();
            GVariant* boxed = nullptr;
            g_variant_get(property, "(v)", &boxed);
            std::string path = g_variant_get_string(boxed, nullptr);
            g_variant_unref(boxed);
            g_variant_unref(property);
            return path;
        }();
        ASSERT_FALSE(menu_path.empty());
        std::vector<std::pair<gint32, std::string>> entries;
        ASSERT_TRUE(soon([&] {
            entries = layout(watcher, menu_path);
            return texts(entries) == std::vector<std::string>{"Pick [ ]"};
        })) << ::testing::PrintToString(texts(entries));
        GVariant* clicked = watcher.call(menu_path, "com.canonical.dbusmenu", "Event",
                                         g_variant_new("(isvu)", entries[0].first, "clicked",
                                                       g_variant_new_int32(0), 0u));
        ASSERT_NE(clicked, nullptr);
        g_variant_unref(clicked);
        EXPECT_TRUE(soon([&] {
            auto heard = commands();
            return heard && *heard == Json::array({"undo-board", "pick"});
        }));

        OtherClient other;
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(render({{"undo-board", "CmdOrCtrl+Shift+Z"}, {"held", "Alt+K"}}));
        {
            std::lock_guard lock(mutex);
            EXPECT_NE(lines.find("Wynd could not register global shortcut Alt+K: "), std::string::npos) << lines;
        }

        ASSERT_TRUE(a.on_main([&] { return menu::reset(h); }));
        ASSERT_TRUE(xdotool("key ctrl+shift+z"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto heard = commands();
        ASSERT_TRUE(heard);
        EXPECT_EQ(*heard, Json::array({"undo-board", "pick"}));
    });
    base::set_stderr_sink({});
}

// One top-level entry of a window's drawn menu bar.
struct DrawnEntry {
    std::string title;
    bool sensitive = false;
    int items = -1;  // the attached menu's items; -1: no menu attached
    bool operator==(const DrawnEntry&) const = default;
    friend void PrintTo(const DrawnEntry& entry, std::ostream* out) {
        *out << entry.title << (entry.sensitive ? "" : " (greyed)")
             << (entry.items < 0 ? ", no menu" : ", " + std::to_string(entry.items) + " items");
    }
};

// Main thread: the entries of the GtkMenuBar in the toplevel titled `title`.
std::vector<DrawnEntry> drawn_bar(const char* title) {
    GtkWidget* bar = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at != nullptr; at = at->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(at->data)), title) != 0) continue;
        std::vector<GtkWidget*> pending{GTK_WIDGET(at->data)};
        while (!pending.empty() && bar == nullptr) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            if (GTK_IS_MENU_BAR(widget)) bar = widget;
            else if (GTK_IS_CONTAINER(widget))
                gtk_container_forall(
                    GTK_CONTAINER(widget),
                    [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
                    &pending);
        }
    }
    g_list_free(toplevels);
    std::vector<DrawnEntry> entries;
    if (bar == nullptr) return entries;
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* at = children; at != nullptr; at = at->next) {
        GtkMenuItem* item = GTK_MENU_ITEM(at->data);
        DrawnEntry entry{gtk_menu_item_get_label(item), bool(gtk_widget_get_sensitive(GTK_WIDGET(item)))};
        if (GtkWidget* menu = gtk_menu_item_get_submenu(item)) {
            GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
            entry.items = int(g_list_length(items));
            g_list_free(items);
        }
        entries.push_back(std::move(entry));
    }
    g_list_free(children);
    return entries;
}

// The standard bar's Help menu is empty. Drawn in a window it keeps its
// title after Developer, greyed and with no menu to open (GTK would open an
// empty box), while the model keeps Developer before Help; once Help has an
// item it opens again.
TEST(GtkMenuBar, AnEmptyHelpMenuHasNoMenuToOpenUntilItHasAnItem) {
    GtkApp app({.pages = {{"/bar.html", {.body = "<!doctype html><html><body>bar</body></html>"}}}});
    if (!app.started()) GTEST_SKIP() << app.error();
    app.run([&](GtkApp& a) {
        auto h = a.handle();
        const auto url = a.page_url("/bar.html");
        a.on_main([&] {
            h.manage<menu::Delivery>();
            auto bar = h.menus().menu_bar();
            ASSERT_TRUE(menu::install_developer(h, *bar));
            shell::WindowConfig config;
            config.label = "barred";
            config.title = "bar-window";
            config.url = url;
            config.frame = {0, 0, 640, 480};
            config.menu_bar = true;
            auto made = h.create_window(std::move(config));
            if (!made) throw std::runtime_error(made.error());
        });
        ASSERT_TRUE(a.wait_loaded("barred", url));
        const auto model = a.on_main([&] {
            std::vector<std::pair<std::string, std::size_t>> ids;
            for (const auto& item : h.menus().menu_bar()->items())
                ids.emplace_back(item->id(), item->submenu() ? item->submenu()->items().size() : 0);
            return ids;
        });
        ASSERT_GE(model.size(), 2u);
        EXPECT_EQ(model[model.size() - 2], (std::pair<std::string, std::size_t>{"developer", 2}));
        EXPECT_EQ(model.back(), (std::pair<std::string, std::size_t>{std::string(platform::Menus::HELP_MENU_ID), 0}));

        auto entries = a.on_main([] { return drawn_bar("bar-window"); });
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2], (DrawnEntry{"Developer", true, 2}));
        EXPECT_EQ(entries.back(), (DrawnEntry{"Help", false, -1}));
        for (const auto& entry : entries) EXPECT_NE(entry.items, 0) << entry.title << " would open an empty box";

        a.on_main([&] {
            auto help = h.menus().menu_bar()->items().back()->submenu();
            ASSERT_TRUE(help->append(platform::Menus::item("help:guide", "Guide")));
        });
        entries = a.on_main([] { return drawn_bar("bar-window"); });
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), (DrawnEntry{"Help", true, 1}));
    });
}

}  // namespace
}  // namespace wynd::testing
