// The GTK desktop's theme. Pages' prefers-color-scheme follows GtkSettings'
// gtk-application-prefer-dark-theme, so the choice sets that property:
// light and dark directly; system from the desktop portal's
// org.freedesktop.appearance color-scheme (1 is dark; without a portal,
// light), read asynchronously so that start-up never waits, and followed
// through the portal's SettingChanged signal. Every change of the property
// is told to the handler.

#include <memory>

#include "backends/gtk/theme.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";

// The color-scheme value inside a portal answer (variants nest once or twice).
std::optional<bool> dark_of(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<bool> dark;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) dark = g_variant_get_uint32(inner) == 1;
    g_variant_unref(inner);
    return dark;
}

class GtkTheme final : public platform::Theme {
public:
    GtkTheme() {
        settings_ = gtk_settings_get_default();
        if (settings_)
            notify_ = g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_notify),
                                       this);
        cancel_ = g_cancellable_new();
        g_bus_get(G_BUS_TYPE_SESSION, cancel_, on_bus, this);
        // GTK's setting is process-wide: a desktop starts from its own
        // choice (the system's, light until the portal answers).
        apply();
    }

    ~GtkTheme() override {
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
        if (settings_ && notify_) g_signal_handler_disconnect(settings_, notify_);
        if (bus_) {
            if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
            g_object_unref(bus_);
        }
    }

    void choose(platform::ThemeChoice choice) override {
        choice_ = choice;
        apply();
    }

    bool dark() const override {
        gboolean dark = FALSE;
        if (settings_) g_object_get(settings_, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark;
    }

    void on_change(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    void apply() {
        if (!settings_) return;
        const bool dark = choice_ == platform::ThemeChoice::dark ||
                          (choice_ == platform::ThemeChoice::system && system_dark_);
        if (dark != this->dark()) g_object_set(settings_, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
    }

    static void on_notify(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<GtkTheme*>(data);
        if (self->handler_) self->handler_();
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;  // cancelled (the theme is gone) or no session bus
        auto* self = static_cast<GtkTheme*>(data);
        self->bus_ = bus;
        self->subscription_ = g_dbus_connection_signal_subscribe(
            bus, PORTAL, SETTINGS, "SettingChanged", PORTAL_PATH, "org.freedesktop.appearance",
            G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
        g_dbus_connection_call(bus, PORTAL, PORTAL_PATH, SETTINGS, "Read",
                               g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, self->cancel_, on_read, self);
    }

    static void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (!answer) return;  // no portal: light; or cancelled
        auto* self = static_cast<GtkTheme*>(data);
        GVariant* value = nullptr;
        g_variant_get(answer, "(v)", &value);
        if (auto dark = dark_of(value)) self->system_changed(*dark);
        g_variant_unref(value);
        g_variant_unref(answer);
    }

    static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        if (g_strcmp0(key, "color-scheme") == 0)
            if (auto dark = dark_of(value)) static_cast<GtkTheme*>(data)->system_changed(*dark);
        g_variant_unref(value);
    }

    void system_changed(bool dark) {
        system_dark_ = dark;
        apply();
    }

    GtkSettings* settings_ = nullptr;
    gulong notify_ = 0;
    GCancellable* cancel_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    platform::ThemeChoice choice_ = platform::ThemeChoice::system;
    bool system_dark_ = false;
    std::function<void()> handler_;
};

}  // namespace

std::unique_ptr<platform::Theme> make_theme() { return std::make_unique<GtkTheme>(); }

}  // namespace wynd::gtk
