// The GTK desktop's wake from sleep: logind's PrepareForSleep signal with
// `false` on the system bus, over GDBus.
//
// Any client on the bus may emit a signal that looks like logind's, so the
// subscription names org.freedesktop.login1 as its sender, and a signal
// counts only when it comes from the unique name that owns
// org.freedesktop.login1 now (watched on the same connection).
//
// Where nobody owns that name, or there is no system bus at all (containers,
// desktops without systemd), the clocks tell instead: every few seconds the
// facility looks whether CLOCK_BOOTTIME ran ahead of CLOCK_MONOTONIC, which
// only a suspend does (SleepGap). Neither way says anything at start.
//
// The D-Bus work and the clock readings happen on a thread of the
// facility's own, started by the first listener, with a private connection
// and its own main context; listeners are called on that thread.

#include <gio/gio.h>

#include <time.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/gtk/wake.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

constexpr const char* LOGIN = "org.freedesktop.login1";
constexpr const char* LOGIN_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIN_MANAGER = "org.freedesktop.login1.Manager";
constexpr const char* SYSTEM_BUS = "unix:path=/var/run/dbus/system_bus_socket";
// How often the clocks are compared: cheap, and a wake is heard soon enough
// for the checks it starts.
constexpr guint CLOCK_LOOK_SECONDS = 5;

std::chrono::nanoseconds clock_now(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string system_address(const WakeOptions& options) {
    if (options.bus_address) return *options.bus_address;
    if (const char* named = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); named && *named) return named;
    return SYSTEM_BUS;
}

class GtkWake final : public platform::Wake {
public:
    explicit GtkWake(WakeOptions options) : options_(std::move(options)) {}

    ~GtkWake() override {
        if (!worker_.joinable()) return;
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        worker_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    void observe(std::function<void()> listener) override {
        if (!listener) return;
        {
            std::lock_guard lock(listeners_mutex_);
            listeners_.push_back(std::move(listener));
        }
        start();
    }

    // Whether the facility's connection subscribed (for tests): waits for
    // the thread's start-up.
    bool listening() {
        std::unique_lock lock(ready_mutex_);
        ready_cv_.wait(lock, [&] { return ready_; });
        return subscribed_;
    }

private:
    void start() {
        std::lock_guard lock(start_mutex_);
        if (worker_.joinable()) return;
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        worker_ = std::thread([this] { serve(); });
    }

    void serve() {
        g_main_context_push_thread_default(context_);
        connect();
        gap_.emplace();
        GSource* clocks = g_timeout_source_new_seconds(CLOCK_LOOK_SECONDS);
        g_source_set_callback(
            clocks,
            [](gpointer self) -> gboolean {
                static_cast<GtkWake*>(self)->look_at_clocks();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(clocks, context_);
        {
            std::lock_guard lock(ready_mutex_);
            ready_ = true;
        }
        ready_cv_.notify_all();
        g_main_loop_run(loop_);
        g_source_destroy(clocks);
        g_source_unref(clocks);
        if (bus_) {
            g_dbus_connection_signal_unsubscribe(bus_, signals_);
            g_bus_unwatch_name(watch_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        }
        while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
        if (bus_) g_object_unref(bus_);
        bus_ = nullptr;
        g_main_context_pop_thread_default(context_);
    }

    void connect() {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            system_address(options_).c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) {
            // No system bus: the clocks tell.
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        // The bus routes only the name owner's signals here; `on_signal`
        // checks the sender against the owner all the same.
        signals_ = g_dbus_connection_signal_subscribe(
            bus_, LOGIN, LOGIN_MANAGER, "PrepareForSleep", LOGIN_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) { static_cast<GtkWake*>(self)->on_signal(sender ? sender : "", parameters); },
            this, nullptr);
        watch_ = g_bus_watch_name_on_connection(
            bus_, LOGIN, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
                static_cast<GtkWake*>(self)->owner_ = owner;
            },
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<GtkWake*>(self)->owner_.clear(); },
            this, nullptr);
        // The owner is known before the facility counts as listening.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", LOGIN), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            const gchar* owner = nullptr;
            g_variant_get(reply, "(&s)", &owner);
            owner_ = owner;
            g_variant_unref(reply);
        }
        subscribed_ = true;
    }

    void on_signal(const std::string& sender, GVariant* parameters) {
        if (owner_.empty() || sender != owner_) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        gboolean sleeping = TRUE;
        g_variant_get(parameters, "(b)", &sleeping);
        if (sleeping) return;
        notify();
    }

    // Logind tells while it owns its name; the clocks are read all the
    // same, so a sleep during logind's absence is not taken for a new one.
    void look_at_clocks() {
        if (gap_->slept() && owner_.empty()) notify();
    }

    void notify() {
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lock(listeners_mutex_);
            listeners = listeners_;
        }
        for (const auto& listener : listeners) listener();
    }

    const WakeOptions options_;
    std::mutex start_mutex_;
    std::thread worker_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;

    std::mutex ready_mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    bool subscribed_ = false;

    // The facility's thread only.
    GDBusConnection* bus_ = nullptr;
    guint signals_ = 0;
    guint watch_ = 0;
    std::string owner_;  // the unique name owning org.freedesktop.login1, empty when none
    std::optional<SleepGap> gap_;

    std::mutex listeners_mutex_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace

SleepGap::SleepGap(Source source) : source_(std::move(source)), last_(source_()) {}

bool SleepGap::slept() {
    const auto gap = source_();
    const bool grew = gap - last_ > THRESHOLD;
    last_ = gap;
    return grew;
}

// Monotonic first: read the other way round, a computer that never slept
// would show a gap of a few nanoseconds below zero.
std::chrono::nanoseconds SleepGap::system_gap() {
    const auto monotonic = clock_now(CLOCK_MONOTONIC);
    return clock_now(CLOCK_BOOTTIME) - monotonic;
}

std::unique_ptr<platform::Wake> make_wake(WakeOptions options) { return std::make_unique<GtkWake>(std::move(options)); }

bool wake_listening(platform::Wake& wake) { return static_cast<GtkWake&>(wake).listening(); }

}  // namespace wynd::gtk
