// The GTK desktop's status area: each item is a StatusNotifierItem of our
// own on the session bus (org.kde.StatusNotifierItem at /StatusNotifierItem
// under the name org.kde.StatusNotifierItem-<pid>-<n>; a second item of the
// process lives at /StatusNotifierItem/<n> and registers by that path), the
// way Linux panels show status icons (GtkStatusIcon's XEmbed tray is gone
// from most of them). Its menu is a GtkMenu drawn from the model and
// exported over com.canonical.dbusmenu by libdbusmenu-gtk, on the same
// connection.
//
// The item exists from its creation whether or not a panel is there: it
// registers with the panel's StatusNotifierWatcher whenever one appears, and
// again when the watcher restarts.
//
// Clicks: with the left-click menu on, the item says it is a menu
// (ItemIsMenu) and the panel opens the menu itself; a panel that asks for
// the activation anyway gets the menu opened at the pointer. With it off, an
// activation is a left click for the item's handler. A secondary activation
// is a middle click, and a request for the context menu opens the menu and
// is a right click. Each is at the point the panel reports (in points,
// top-left origin) as a rectangle of no size: panels never tell where the
// item is, so its place cannot be measured either.
//
// The icon: a template picture is drawn as a symbolic icon (an SVG of its
// alpha mask, named "...-symbolic") in a private icon theme folder under the
// runtime directory, which panels tint to their own colours; panels that
// take pictures only get a light glyph with a dark outline, which shows on
// dark and light panels alike. Any other picture is given as it is.

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "backends/gtk/status_items.hpp"
#include "backends/gtk/impl.hpp"
#include "base/log.hpp"

#ifdef WYND_HAVE_DBUSMENU
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#endif

namespace wynd::gtk {
namespace {

#ifdef WYND_HAVE_DBUSMENU

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";

constexpr const char* ITEM_XML =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

// The sides of the pictures given to panels that take pictures only.
constexpr int PIXMAP_SIDES[] = {16, 22, 24, 32, 48};

GDBusInterfaceInfo* item_interface() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    return node->interfaces[0];
}

// A private folder for the icons of this process: in the user's runtime
// folder (made when missing), else in the temporary folder.
Result<std::filesystem::path> icon_folder() {
    const std::string name = "wynd-status-" + std::to_string(::getpid());
    std::filesystem::path parent = g_get_user_runtime_dir();
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    if (!std::filesystem::is_directory(parent, ignored)) parent = g_get_tmp_dir();
    const auto folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return base::fail("Could not make the status icon folder " + folder.string() + ".");
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return base::fail("The status icon folder " + folder.string() + " is not ours.");
    return folder;
}

// The icon theme inside the folder: hicolor with one scalable folder, so
// panels that take the folder as a theme of its own find the icons too.
constexpr const char* THEME_INDEX =
    "[Icon Theme]\nName=Hicolor\nComment=Wynd status icons\nDirectories=scalable/status\n\n"
    "[scalable/status]\nSize=16\nMinSize=8\nMaxSize=512\nContext=Status\nType=Scalable\n";

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
    const auto partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.flush()) return base::fail("Could not write the status icon " + path.string() + ".");
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) return base::fail("Could not write the status icon " + path.string() + ": " + error.message());
    return base::ok();
}

bool well_formed(const platform::StatusIcon& icon) {
    return icon.width > 0 && icon.height > 0 && icon.width <= 4096 && icon.height <= 4096 &&
           icon.rgba.size() == std::size_t(icon.width) * icon.height * 4;
}

// The template's alpha mask as an SVG: one path per level of coverage, each
// the union of that level's runs of pixels, so that nothing seams where
// rows meet when a panel scales it. The fill is the one symbolic icons
// carry; panels that tint symbolic icons replace it.
std::string symbolic_svg(const platform::StatusIcon& icon) {
    std::map<int, std::string> paths;
    for (std::uint32_t y = 0; y < icon.height; ++y) {
        for (std::uint32_t x = 0; x < icon.width;) {
            const int alpha = icon.rgba[(std::size_t(y) * icon.width + x) * 4 + 3];
            std::uint32_t end = x + 1;
            while (end < icon.width && icon.rgba[(std::size_t(y) * icon.width + end) * 4 + 3] == alpha) ++end;
            if (alpha != 0) {
                paths[alpha] += "M" + std::to_string(x) + " " + std::to_string(y) + "h" + std::to_string(end - x) +
                                "v1h-" + std::to_string(end - x) + "z";
            }
            x = end;
        }
    }
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << icon.width << "\" height=\"" << icon.height << "\" viewBox=\"0 0 " << icon.width << " " << icon.height
        << "\">\n";
    for (const auto& [alpha, data] : paths) {
        out << "<path fill=\"#bebebe\"";
        if (alpha != 255) out << " fill-opacity=\"" << alpha / 255.0 << "\"";
        out << " d=\"" << data << "\"/>\n";
    }
    out << "</svg>\n";
    return out.str();
}

// The picture scaled to fit a square of `side`, centred, as RGBA; a
// template's colour is dropped for white.
std::vector<std::uint8_t> fitted(const platform::StatusIcon& icon, int side) {
    std::vector<std::uint8_t> source = icon.rgba;
    if (icon.is_template)
        for (std::size_t i = 0; i < source.size(); i += 4) source[i] = source[i + 1] = source[i + 2] = 255;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(source.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                 int(icon.height), int(icon.width * 4), nullptr, nullptr);
    const double scale = double(side) / std::max(icon.width, icon.height);
    const int width = std::max(1, int(std::lround(icon.width * scale)));
    const int height = std::max(1, int(std::lround(icon.height * scale)));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_HYPER);
    g_object_unref(pixbuf);
    std::vector<std::uint8_t> out(std::size_t(side) * side * 4, 0);
    if (!scaled) return out;
    const int stride = gdk_pixbuf_get_rowstride(scaled);
    const int channels = gdk_pixbuf_get_n_channels(scaled);
    const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
    const int left = (side - width) / 2;
    const int top = (side - height) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                out[(std::size_t(y + top) * side + x + left) * 4 + c] =
                    c < channels ? pixels[y * stride + x * channels + c] : 255;
    g_object_unref(scaled);
    return out;
}

// A template's picture for panels that do not tint: the white glyph over a
// black outline one pixel wide (the glyph's mask grown by a pixel), so it
// stands out on a dark panel by its glyph and on a light one by its outline.
void outline(std::vector<std::uint8_t>& rgba, int side) {
    std::vector<std::uint8_t> grown(std::size_t(side) * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t most = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u >= 0 && v >= 0 && u < side && v < side)
                        most = std::max(most, rgba[(std::size_t(v) * side + u) * 4 + 3]);
                }
            grown[std::size_t(y) * side + x] = most;
        }
    for (std::size_t i = 0; i < grown.size(); ++i) {
        const double glyph = rgba[i * 4 + 3] / 255.0;
        const double ring = grown[i] / 255.0;
        const double alpha = glyph + ring * (1 - glyph);
        const auto white = std::uint8_t(alpha > 0 ? std::lround(255 * glyph / alpha) : 0);
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = white;
        rgba[i * 4 + 3] = std::uint8_t(std::lround(alpha * 255));
    }
}

// IconPixmap: the pictures at several sides, each ARGB32 in network byte
// order (A, R, G, B per pixel).
GVariant* pixmaps(const platform::StatusIcon& icon) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    for (int side : PIXMAP_SIDES) {
        auto rgba = fitted(icon, side);
        if (icon.is_template) outline(rgba, side);
        std::vector<std::uint8_t> argb(rgba.size());
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            argb[i] = rgba[i + 3];
            argb[i + 1] = rgba[i];
            argb[i + 2] = rgba[i + 1];
            argb[i + 3] = rgba[i + 2];
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", side, side, bytes);
    }
    return g_variant_ref_sink(g_variant_builder_end(&list));
}

Status write_png(const platform::StatusIcon& icon, const std::filesystem::path& path) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                 int(icon.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return base::fail("Could not write the status icon: " + message);
    }
    return base::ok();
}

// The number that tells this process's items apart in their bus names and
// icon names.
unsigned next_number() {
    static unsigned last = 0;
    return ++last;
}

// Whether an item of this process holds the object path /StatusNotifierItem
// on the session connection (main thread).
bool plain_path_taken = false;

struct NotifierItem {
    std::string id;
    unsigned number = 0;
    std::string bus_name;
    std::string path;       // the item's object
    std::string menu_path;  // its dbusmenu object
    bool plain_path = false;
    std::string tooltip;
    std::string icon_name;
    std::string theme_path;
    GVariant* pixmaps = nullptr;
    platform::MenuPtr menu;
    bool left_click_menu = true;
    std::function<void(const platform::TrayEvent&)> on_event;

    GtkWidget* drawn = nullptr;  // the GtkMenu the dbusmenu server shows
    DbusmenuServer* server = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    guint owner = 0;
    guint watch = 0;
    bool owned = false;
    bool watcher = false;
    bool told_failure = false;  // a failure to register was printed

    ~NotifierItem() {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        if (watch) g_bus_unwatch_name(watch);
        if (owner) g_bus_unown_name(owner);
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) g_object_unref(connection);
        if (server) g_object_unref(server);
        if (drawn) {
            gtk_widget_destroy(drawn);
            g_object_unref(drawn);
        }
        if (pixmaps) g_variant_unref(pixmaps);
        if (plain_path) plain_path_taken = false;
    }

    // Tells the panel's watcher about the item once the name is ours and a
    // watcher is there.
    void register_with_watcher() {
        if (!owned || !watcher || !connection) return;
        const std::string given = plain_path ? bus_name : path;
        g_dbus_connection_call(connection, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", given.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                               registered, this);
    }

    static void registered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) g_variant_unref(reply);
        if (!error) return;
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            auto* self = static_cast<NotifierItem*>(data);
            if (!self->told_failure)
                base::log_failure("Wynd could not show its menu bar icon in the panel: " + std::string(error->message));
            self->told_failure = true;
        }
        g_error_free(error);
    }

    // Tells panels that ItemIsMenu changed. The item's interface has no
    // signal of its own for it: panels that follow the standard property
    // signal get PropertiesChanged, and those that read all the item's
    // properties anew on its New* signals (most of them) get NewTitle.
    void tell_item_is_menu() {
        if (!registration) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "ItemIsMenu", g_variant_new_boolean(left_click_menu));
        g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", ITEM_INTERFACE, &changed, nullptr), nullptr);
        g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), ITEM_INTERFACE, "NewTitle", nullptr,
                                      nullptr);
    }
};

class GtkStatusItems final : public platform::StatusItems {
public:
    explicit GtkStatusItems(GtkDesktop::Impl& impl) : impl_(impl) {
        impl_.menus.structure_listener = [this](const platform::Menu& menu) {
            for (auto& [id, item] : items_)
                if (item->menu && GtkMenus::within(*item->menu, menu)) redraw(*item);
        };
        // The items go when the desktop ends, on the main thread.
        impl_.release_at_end.push_back([this] { remove_all(); });
    }
    ~GtkStatusItems() override {
        remove_all();
        remove_folder();
    }

    Status create(platform::StatusItemSpec spec) override {
        if (spec.id.empty()) return base::fail("A status item needs an id.");
        if (items_.contains(spec.id)) return base::fail("The status item " + spec.id + " exists already.");
        if (!well_formed(spec.icon)) return base::fail("The status icon's picture is malformed.");
        auto folder = icon_folder();
        if (!folder) return std::unexpected(folder.error());
        folder_ = *folder;
        auto item = std::make_unique<NotifierItem>();
        item->id = spec.id;
        item->number = next_number();
        const std::string name = "wynd-status-" + std::to_string(item->number);
        const auto theme = *folder / "hicolor";
        const auto icons = theme / "scalable" / "status";
        std::error_code error;
        std::filesystem::create_directories(icons, error);
        if (error) return base::fail("Could not make the status icon folder " + icons.string() + ".");
        if (auto written = write_file(theme / "index.theme", THEME_INDEX); !written) return written;
        if (spec.icon.is_template) {
            item->icon_name = name + "-symbolic";
            if (auto written = write_file(icons / (item->icon_name + ".svg"), symbolic_svg(spec.icon)); !written)
                return written;
        } else {
            item->icon_name = name;
            if (auto written = write_png(spec.icon, icons / (name + ".png")); !written) return written;
        }
        item->theme_path = folder->string();
        item->pixmaps = pixmaps(spec.icon);
        item->tooltip = spec.tooltip;
        item->menu = std::move(spec.menu);
        item->left_click_menu = spec.left_click_menu;
        item->on_event = std::move(spec.on_event);
        item->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                         std::to_string(item->number);
        item->plain_path = !plain_path_taken;
        if (item->plain_path) plain_path_taken = true;
        item->path = item->plain_path ? ITEM_PATH : std::string(ITEM_PATH) + "/" + std::to_string(item->number);
        item->menu_path = item->path + "/Menu";
        item->server = dbusmenu_server_new(item->menu_path.c_str());
        auto& made = *items_.emplace(spec.id, std::move(item)).first->second;
        redraw(made);
        g_bus_get(G_BUS_TYPE_SESSION, made.cancellable, on_bus, &made);
        return base::ok();
    }

    bool exists(std::string_view id) const override { return items_.contains(std::string(id)); }

    Status set_menu(std::string_view id, platform::MenuPtr menu) override {
        auto found = items_.find(std::string(id));
        if (found == items_.end()) return base::fail("The status item " + std::string(id) + " does not exist.");
        found->second->menu = std::move(menu);
        redraw(*found->second);
        return base::ok();
    }

    Status set_left_click_menu(std::string_view id, bool opens) override {
        auto found = items_.find(std::string(id));
        if (found == items_.end()) return base::fail("The status item " + std::string(id) + " does not exist.");
        auto& item = *found->second;
        if (item.left_click_menu == opens) return base::ok();
        item.left_click_menu = opens;
        item.tell_item_is_menu();
        return base::ok();
    }

    void on_place_change(std::function<void()> handler) override {
        handler_ = std::move(handler);
        GdkScreen* screen = gdk_screen_get_default();
        if (!screen || monitors_handler_) return;
        monitors_handler_ = g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                                 auto* self = static_cast<GtkStatusItems*>(data);
                                                 if (auto handler = self->handler_) handler();
                                             }),
                                             this);
    }

private:
    // Draws the item's menu anew and gives it to the dbusmenu server; the
    // menu drawn before goes. The item holds a reference of its own on the
    // drawn menu, so it stays until it is destroyed here.
    void redraw(NotifierItem& item) {
        GtkWidget* menu = item.menu ? impl_.menus.draw_menu(item.menu) : gtk_menu_new();
        g_object_ref_sink(menu);
        gtk_widget_show_all(menu);
        DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(menu);
        dbusmenu_server_set_root(item.server, root);
        g_object_unref(root);
        if (item.drawn) {
            gtk_widget_destroy(item.drawn);
            g_object_unref(item.drawn);
        }
        item.drawn = menu;
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &error);
        if (!connection) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                base::log_failure("Wynd could not show its menu bar icon: " + std::string(error->message));
            g_error_free(error);
            return;
        }
        auto& item = *static_cast<NotifierItem*>(data);
        // The session bus going away is no reason for the application to end.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        item.connection = connection;
        static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
        item.registration = g_dbus_connection_register_object(connection, item.path.c_str(), item_interface(),
                                                              &vtable, &item, nullptr, &error);
        if (!item.registration) {
            base::log_failure("Wynd could not show its menu bar icon: " + std::string(error->message));
            g_error_free(error);
            return;
        }
        item.owner = g_bus_own_name_on_connection(
            connection, item.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer data) {
                auto& item = *static_cast<NotifierItem*>(data);
                item.owned = true;
                item.register_with_watcher();
            },
            +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<NotifierItem*>(data)->owned = false; },
            &item, nullptr);
        item.watch = g_bus_watch_name_on_connection(
            connection, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                auto& item = *static_cast<NotifierItem*>(data);
                item.watcher = true;
                item.register_with_watcher();
            },
            +[](GDBusConnection*, const gchar*, gpointer data) {
                static_cast<NotifierItem*>(data)->watcher = false;
            },
            &item, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer data) {
        const auto& item = *static_cast<NotifierItem*>(data);
        const std::string property(name);
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(item.id.c_str());
        if (property == "Title") return g_variant_new_string(item.tooltip.c_str());
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconThemePath") return g_variant_new_string(item.theme_path.c_str());
        if (property == "IconName") return g_variant_new_string(item.icon_name.c_str());
        if (property == "IconPixmap") return g_variant_ref(item.pixmaps);
        if (property == "OverlayIconName" || property == "AttentionIconName" || property == "AttentionMovieName")
            return g_variant_new_string("");
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (property == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 item.tooltip.c_str(), "");
        if (property == "ItemIsMenu") return g_variant_new_boolean(item.left_click_menu);
        if (property == "Menu") return g_variant_new_object_path(item.menu_path.c_str());
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
        return nullptr;
    }

    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& item = *static_cast<NotifierItem*>(data);
        const std::string name(method);
        if (name == "Scroll") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Activate" && item.left_click_menu) {
            pop_up(item, x, y);
            return;
        }
        platform::TrayEvent event;
        event.kind = platform::TrayEvent::Kind::click;
        event.button = name == "Activate"            ? platform::TrayButton::left
                       : name == "SecondaryActivate" ? platform::TrayButton::middle
                                                     : platform::TrayButton::right;
        // The panel reports the point in the screen's pixels.
        const int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
        event.rect = {double(x) / scale, double(y) / scale, 0, 0};
        event.physical = false;
        if (name == "ContextMenu") pop_up(item, x, y);
        if (auto handler = item.on_event) handler(event);
    }

    // Opens the item's menu at the point, for panels that ask the item to
    // show its menu itself.
    static void pop_up(NotifierItem& item, gint32 x, gint32 y) {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        if (!seat || !item.drawn) return;
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 1;
        trigger->button.x = trigger->button.x_root = x;
        trigger->button.y = trigger->button.y_root = y;
        gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
        gtk_menu_popup_at_pointer(GTK_MENU(item.drawn), trigger);
        gdk_event_free(trigger);
    }

    void remove_all() {
        items_.clear();
        if (monitors_handler_) g_signal_handler_disconnect(gdk_screen_get_default(), monitors_handler_);
        monitors_handler_ = 0;
        remove_folder();
    }

    void remove_folder() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }

    GtkDesktop::Impl& impl_;
    std::map<std::string, std::unique_ptr<NotifierItem>> items_;
    std::function<void()> handler_;
    gulong monitors_handler_ = 0;
    std::filesystem::path folder_;  // the icons' folder, removed with the items
};

#endif

}  // namespace

std::unique_ptr<platform::StatusItems> make_status_items(GtkDesktop::Impl& impl) {
#ifdef WYND_HAVE_DBUSMENU
    return std::make_unique<GtkStatusItems>(impl);
#else
    (void)impl;
    return std::make_unique<platform::StatusItems>();
#endif
}

}  // namespace wynd::gtk
