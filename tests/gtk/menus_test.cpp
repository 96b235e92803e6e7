// The GTK desktop's global shortcuts under Xvfb, with keys pressed by
// xdotool as a user would: a bound key reaches the handler, an equal one is
// refused, a key another X client holds cannot be bound, and an unbound key
// reaches nothing.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "common/scoped_env.hpp"
#include "common/stderr_capture.hpp"
#include "gtk/support/fresh_process.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"
#include "gtk/support/status_watcher.hpp"
#include "interface/edit_history/edit_history.hpp"
#include "interface/edit_menu_dimming/dimming.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/menu/menu.hpp"
#include "overlay/displays/displays.hpp"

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
        auto& shortcuts = a.handle().facilities().global_shortcuts;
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

// Accelerators whose Command key is Control's here: each grabs what the
// model reads, pressed as a user would; the Super key a Mac binding's Cmd
// used to grab reaches nothing.
TEST(GtkGlobalShortcuts, CommandKeysGrabControlAndSuperStaysSuper) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    GtkApp app({});
    if (!app.started()) GTEST_SKIP() << app.error();
    struct Case {
        const char* accelerator;
        const char* read;  // the model's accelerator
        const char* keys;  // what xdotool presses
    } cases[] = {
        {"Cmd+1", "Ctrl+1", "ctrl+1"},
        {"CmdOrCtrl+,", "Ctrl+,", "ctrl+comma"},
        {"Super+K", "Super+K", "super+k"},
        {"Cmd+Ctrl+F", "Ctrl+Super+F", "ctrl+super+f"},
    };
    std::mutex mutex;
    std::vector<std::string> heard;
    auto heard_now = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };
    app.run([&](GtkApp& a) {
        auto& shortcuts = a.handle().facilities().global_shortcuts;
        a.on_main([&] {
            shortcuts.on_event([&](const platform::HotKey& key, bool) {
                std::lock_guard lock(mutex);
                heard.push_back(platform::accelerator_text(key));
            });
        });
        std::vector<std::string> expected;
        for (const auto& c : cases) {
            const auto key = platform::parse_accelerator(c.accelerator);
            ASSERT_TRUE(key) << c.accelerator;
            EXPECT_EQ(platform::accelerator_text(*key), c.read) << c.accelerator;
            auto bound = a.on_main([&] { return shortcuts.register_hot_key(*key); });
            ASSERT_TRUE(bound) << c.accelerator << ": " << bound.error();
        }
        for (const auto& c : cases) {
            ASSERT_TRUE(xdotool(std::string("key ") + c.keys));
            expected.push_back(c.read);
            EXPECT_TRUE(soon([&] { return heard_now() == expected; })) << c.accelerator;
        }
        // Super+1 first: had it reached Cmd+1's grab, it would be heard
        // before the Super+K pressed after it.
        ASSERT_TRUE(xdotool("key super+1 super+k"));
        expected.push_back("Super+K");
        EXPECT_TRUE(soon([&] { return heard_now().size() >= expected.size(); }));
        EXPECT_EQ(heard_now(), expected);
        a.on_main([&] { shortcuts.on_event({}); });
    });
}

// The application menu installed on the GTK desktop: Show board is drawn with
// Ctrl+1 and Ctrl+1 pressed in the window chooses it, Super+1 does not.
TEST(GtkAppMenuFocus, ShowBoardReadsCtrlOneAndCtrlOneChoosesIt) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    GtkAppOptions options;
    options.pages["/plain.html"] =
        TestPage{"text/html; charset=utf-8", "<!doctype html><html><body></body></html>", ""};
    GtkApp app(std::move(options));
    if (!app.started()) GTEST_SKIP() << app.error();
    const std::string board = R"(view:set-panel:{"panel":"canvas"})";
    const std::string gallery = R"(view:set-panel:{"panel":"gallery"})";
    std::mutex mutex;
    std::vector<std::string> chosen;
    auto chosen_now = [&] {
        std::lock_guard lock(mutex);
        return chosen;
    };
    app.run([&](GtkApp& a) {
        auto h = a.handle();
        const auto url = a.page_url("/plain.html");
        a.on_main([&] {
            shell::WindowConfig config;
            config.label = "window";
            config.title = "menu-window";
            config.url = url;
            config.frame = {0, 0, 640, 480};
            config.menu_bar = true;
            auto made = h.create_window(std::move(config));
            if (!made) throw std::runtime_error(made.error());
        });
        ASSERT_TRUE(a.wait_loaded("window", url));
        auto installed = a.on_main([&] {
            h.manage<displays::visibility::Visibility>(true);
            h.manage<displays::Displays>();
            return menu::install(h);
        });
        ASSERT_TRUE(installed) << installed.error();

        // The drawn item, found by its title in the window's menu bar.
        auto drawn = a.on_main([&]() -> std::optional<std::pair<guint, GdkModifierType>> {
            GtkWidget* bar = nullptr;
            std::function<void(GtkWidget*)> find_bar = [&](GtkWidget* widget) {
                if (bar) return;
                if (GTK_IS_MENU_BAR(widget)) bar = widget;
                else if (GTK_IS_CONTAINER(widget))
                    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
                        (*static_cast<std::function<void(GtkWidget*)>*>(data))(child);
                    }, &find_bar);
            };
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* at = toplevels; at; at = at->next)
                if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(at->data)), "menu-window") == 0)
                    find_bar(GTK_WIDGET(at->data));
            g_list_free(toplevels);
            if (!bar) return std::nullopt;
            std::optional<std::pair<guint, GdkModifierType>> found;
            std::function<void(GtkWidget*)> look = [&](GtkWidget* menu) {
                GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
                for (GList* at = items; at; at = at->next) {
                    auto* item = GTK_MENU_ITEM(at->data);
                    if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) look(submenu);
                    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
                    if (label && GTK_IS_ACCEL_LABEL(label) &&
                        g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), "Show board") == 0) {
                        guint key = 0;
                        GdkModifierType modifiers{};
                        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &modifiers);
                        found.emplace(key, modifiers);
                    }
                }
                g_list_free(items);
            };
            look(bar);
            return found;
        });
        ASSERT_TRUE(drawn) << "no Show board item in the menu bar";
        EXPECT_EQ(drawn->first, guint(GDK_KEY_1));
        EXPECT_EQ(drawn->second, GDK_CONTROL_MASK);
        EXPECT_EQ(a.on_main([&] {
                      gchar* label = gtk_accelerator_get_label(drawn->first, drawn->second);
                      std::string text = label ? label : "";
                      g_free(label);
                      return text;
                  }),
                  "Ctrl+1");

        // Enabled as the page would; the handler of every menu event hears it.
        a.on_main([&] {
            for (const auto& id : {board, gallery}) {
                auto item = menu::app_menu_check(h, id);
                ASSERT_NE(item, nullptr) << id;
                ASSERT_TRUE(item->set_enabled(true));
            }
            h.facilities().menus.on_menu_event([&](const std::string& id) {
                std::lock_guard lock(mutex);
                chosen.push_back(id);
            });
        });
        const auto window = a.on_main([&] { return a.desktop().x11_window("window"); });
        ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(window)));
        // Super+1 first: had it chosen Show board, that would be heard before
        // the Show gallery pressed after it.
        ASSERT_TRUE(xdotool("key super+1 ctrl+2 ctrl+1"));
        EXPECT_TRUE(soon([&] { return chosen_now().size() >= 2; }));
        EXPECT_EQ(chosen_now(), (std::vector<std::string>{gallery, board}));
        a.on_main([&] { h.facilities().menus.on_menu_event({}); });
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
            auto bar = h.facilities().menus.menu_bar();
            bar->items()[0]->submenu()->set_open_hooks([&] { first_open = true; }, [&] { first_open = false; });
            ASSERT_TRUE(edit_history::install(h, *bar));
            edit_menu_dimming::install(h);
            h.facilities().menus.on_menu_event(
                [h](const std::string& id) { (void)edit_history::on_menu_event(h, id); });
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
    // The status item joins GIO's one session bus of the process.
    RUN_IN_A_FRESH_PROCESS();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    GtkAppOptions options;
    options.pages["/overlay-test.html"] = TestPage{
        "text/html; charset=utf-8",
        "<!doctype html><html><body><script>window.__commands=[];"
        "window.addEventListener('wynd:menu-command',function(e){window.__commands.push(e.detail);});"
        "</script></body></html>",
        ""};
    GtkApp app(std::move(options));
    if (!app.started()) GTEST_SKIP() << app.error();
    // Made after `app`, so it goes before `app` does.
    StderrCapture stderr_capture;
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
        const std::string menu_path = menu_path_of(watcher);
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
            const std::string lines = stderr_capture.text();
            EXPECT_NE(lines.find("Wynd could not register global shortcut Alt+K: "), std::string::npos) << lines;
        }

        ASSERT_TRUE(a.on_main([&] { return menu::reset(h); }));
        ASSERT_TRUE(xdotool("key ctrl+shift+z"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto heard = commands();
        ASSERT_TRUE(heard);
        EXPECT_EQ(*heard, Json::array({"undo-board", "pick"}));
    });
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
            auto bar = h.facilities().menus.menu_bar();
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
            for (const auto& item : h.facilities().menus.menu_bar()->items())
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
            auto help = h.facilities().menus.menu_bar()->items().back()->submenu();
            ASSERT_TRUE(help->append(platform::Menus::item("help:guide", "Guide")));
        });
        entries = a.on_main([] { return drawn_bar("bar-window"); });
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), (DrawnEntry{"Help", true, 1}));
    });
}

}  // namespace
}  // namespace wynd::testing
