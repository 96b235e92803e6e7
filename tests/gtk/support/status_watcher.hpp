#pragma once
// A panel's side of the status item on a private session bus: a
// StatusNotifierWatcher that takes the items' registrations, reads their
// properties and menus (com.canonical.dbusmenu) and calls them, as a panel
// would.

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk/support/private_bus.hpp"

namespace wynd::testing {

inline constexpr const char* WATCHER_XML =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// Owns org.kde.StatusNotifierWatcher from its construction to its end (a
// mere onlooker when `owns` is false) and keeps the items that register
// (their bus name and object path), and the properties the items said
// changed.
class Watcher : public BusPeer {
public:
    explicit Watcher(const std::string& address, bool owns = true) : BusPeer(address) {
        run([&] {
            info_ = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
            static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection(), "/StatusNotifierWatcher",
                                                              info_->interfaces[0], &vtable, this, nullptr, nullptr);
            subscription_ = g_dbus_connection_signal_subscribe(
                connection(), nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
                "org.kde.StatusNotifierItem", G_DBUS_SIGNAL_FLAGS_NONE, properties_changed, this, nullptr);
            if (!owns) return;
            GVariant* reply = g_dbus_connection_call_sync(
                connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        });
    }
    ~Watcher() override { stop(); }

    // The last item that registered.
    std::optional<std::pair<std::string, std::string>> item() {
        std::lock_guard lock(mutex_);
        return item_;
    }
    int registrations() {
        std::lock_guard lock(mutex_);
        return registrations_;
    }
    // "ItemIsMenu=false", ... in the order the items told them.
    std::vector<std::string> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

    // A call from the watcher's connection to `destination` (the registered
    // item's when empty): its answer, or null when it failed.
    GVariant* call_to(const std::string& destination, const std::string& path, const char* interface,
                      const char* method, GVariant* parameters) {
        GVariant* reply = nullptr;
        run([&] {
            GError* error = nullptr;
            reply = g_dbus_connection_call_sync(connection(), destination.c_str(), path.c_str(), interface, method,
                                                parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (error) g_error_free(error);
        });
        return reply;
    }
    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
        auto registered = item();
        if (!registered) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        return call_to(registered->first, path, interface, method, parameters);
    }
    // A property of the item `destination` at /StatusNotifierItem, unboxed
    // (null when it could not be read).
    GVariant* property_of(const std::string& destination, const char* name) {
        GVariant* reply = call_to(destination, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return nullptr;
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        g_variant_unref(reply);
        return boxed;
    }
    // The bus names on the bus that start with `prefix`.
    std::vector<std::string> names_starting(const std::string& prefix) {
        std::vector<std::string> out;
        GVariant* reply = call_to("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ListNames", nullptr);
        if (!reply) return out;
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        while (g_variant_iter_loop(names, "&s", &name))
            if (std::string(name).starts_with(prefix)) out.emplace_back(name);
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return out;
    }

private:
    void before_stop() override {
        if (subscription_) g_dbus_connection_signal_unsubscribe(connection(), subscription_);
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
            ++self->registrations_;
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

    static void properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        GVariantIter iter;
        g_variant_iter_init(&iter, changed);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        std::lock_guard lock(self->mutex_);
        while (g_variant_iter_loop(&iter, "{&sv}", &name, &value)) {
            gchar* text = g_variant_print(value, FALSE);
            self->changes_.push_back(std::string(name) + "=" + text);
            g_free(text);
        }
        g_variant_unref(changed);
    }

    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint subscription_ = 0;
    std::mutex mutex_;
    std::optional<std::pair<std::string, std::string>> item_;
    int registrations_ = 0;
    std::vector<std::string> changes_;
};

// One entry of a dbusmenu layout: "label", "-" for a separator; a check
// item adds " [x]" or " [ ]", a disabled one " (off)".
inline std::string entry_text(GVariant* properties) {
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

// The top level of a menu at `menu_path` of `destination` (the registered
// item's when empty), with each entry's dbusmenu id.
inline std::vector<std::pair<gint32, std::string>> layout(Watcher& watcher, const std::string& menu_path,
                                                          const std::string& destination = {}) {
    std::vector<std::pair<gint32, std::string>> out;
    auto* parameters = g_variant_new("(iias)", 0, -1, nullptr);
    GVariant* reply = destination.empty()
                          ? watcher.call(menu_path, "com.canonical.dbusmenu", "GetLayout", parameters)
                          : watcher.call_to(destination, menu_path, "com.canonical.dbusmenu", "GetLayout", parameters);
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

inline std::vector<std::string> texts(const std::vector<std::pair<gint32, std::string>>& entries) {
    std::vector<std::string> out;
    for (const auto& [id, text] : entries) out.push_back(text);
    return out;
}

// The registered item's menu object (empty when it cannot be read).
inline std::string menu_path_of(Watcher& watcher) {
    auto registered = watcher.item();
    if (!registered) return {};
    GVariant* boxed = watcher.property_of(registered->first, "Menu");
    if (!boxed) return {};
    std::string path = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    return path;
}

}  // namespace wynd::testing
