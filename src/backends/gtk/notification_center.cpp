// The GTK desktop's notification centre: the freedesktop notification
// service (org.freedesktop.Notifications at /org/freedesktop/Notifications)
// on the session bus, reached over GDBus.
//
// Linux asks no permission for notifications: the permission reads granted
// when a notification service answers GetServerInformation and denied when
// none does, and a request asks nobody. A request becomes one Notify call;
// the id the service returns is kept with the request's identifier and user
// information, and the service's ActionInvoked and NotificationClosed
// signals are answered from that kept record only. Any client on the bus may
// emit those signals, so one counts only when it comes from the unique name
// that owns the service now, which is the name that answered the Notify,
// and names an id this process was given and has not seen closed. When the
// service changes hands, every kept id is forgotten.
//
// All D-Bus work happens on a thread of the centre's own, started at first
// use, with a private connection and its own main context; members post to
// it and answer through futures. A call that times out, or that the centre
// drops when it is destroyed, abandons its future.

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/gtk/notification_center.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

std::optional<std::string> session_address() {
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) return std::string(named);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        std::error_code error;
        auto socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* SERVICE_PATH = "/org/freedesktop/Notifications";
constexpr const char* SERVICE_INTERFACE = "org.freedesktop.Notifications";

template <class T>
base::Future<T> answered_now(T value) {
    base::Promise<T> promise;
    auto future = promise.future();
    promise.set_value(std::move(value));
    return future;
}


std::string escaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

// What a finished call gave: its reply's sender and body, or the error.
struct Reply {
    std::string sender;
    GVariant* body = nullptr;  // owned by `message`
    GDBusMessage* message = nullptr;
    GError* error = nullptr;
    bool timed_out() const {
        return error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    }
    std::string error_text() const {
        if (!error) return {};
        if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
        return error->message;
    }
};

class GtkNotificationCenter final : public platform::NotificationCenter {
public:
    explicit GtkNotificationCenter(NotificationCenterOptions options) : options_(std::move(options)) {}

    // No member is called any more once the centre is being destroyed.
    ~GtkNotificationCenter() override {
        if (!worker_.joinable()) return;
        post(
            [this] {
                stopping_ = true;
                g_cancellable_cancel(cancellable_);
                g_main_loop_quit(loop_);
            },
            true);
        worker_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    base::Future<platform::NotificationAuthorization> authorization() override {
        auto promise = std::make_shared<base::Promise<platform::NotificationAuthorization>>();
        auto future = promise->future();
        post([this, promise] {
            if (!bus_) {
                promise->set_value(platform::NotificationAuthorization::denied);
                return;
            }
            call("GetServerInformation", nullptr, [promise](Reply& reply) {
                if (reply.timed_out()) return;  // abandoned
                promise->set_value(reply.error ? platform::NotificationAuthorization::denied
                                               : platform::NotificationAuthorization::authorized);
            });
        });
        return future;
    }

    // Nobody is asked on this desktop.
    base::Future<std::optional<platform::NotificationAuthorizationError>> request_authorization() override {
        return answered_now<std::optional<platform::NotificationAuthorizationError>>(std::nullopt);
    }

    // The service reads the picture from its file when it shows it.
    Status attachment(const std::filesystem::path&) override { return base::ok(); }

    base::Future<std::optional<std::string>> add(platform::NotificationRequest request) override {
        auto promise = std::make_shared<base::Promise<std::optional<std::string>>>();
        auto future = promise->future();
        post([this, promise, request = std::move(request)]() mutable { begin_add(std::move(request), promise); });
        return future;
    }

    void remove_pending(const std::vector<std::string>& identifiers) override {
        post([this, identifiers] {
            for (const auto& identifier : identifiers)
                if (in_flight_.contains(identifier)) close_on_arrival_.insert(identifier);
        });
    }

    void remove_delivered(const std::vector<std::string>& identifiers) override {
        post([this, identifiers] {
            for (const auto& identifier : identifiers) {
                auto found = by_identifier_.find(identifier);
                if (found == by_identifier_.end()) continue;
                close(found->second);
            }
        });
    }

    void set_responder(std::function<void(platform::NotificationResponse)> responder) override {
        std::lock_guard lock(callbacks_mutex_);
        responder_ = std::move(responder);
    }

    void set_closed(std::function<void(std::string)> closed) override {
        std::lock_guard lock(callbacks_mutex_);
        closed_ = std::move(closed);
    }

private:
    // What this process posted and the service has not closed.
    struct Kept {
        std::string identifier;
        std::map<std::string, std::string> user_info;
        std::string sender;  // the unique name that answered the Notify
    };
    using AddPromise = std::shared_ptr<base::Promise<std::optional<std::string>>>;

    // ---- the centre's thread -------------------------------------------------
    // Runs `task` on the centre's thread; tasks that come after the stop
    // are dropped.
    void post(std::function<void()> task, bool stop = false) {
        start();
        using Task = std::pair<GtkNotificationCenter*, std::function<void()>>;
        auto* heap = new Task(stop ? nullptr : this, std::move(task));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* task = static_cast<Task*>(data);
                if (!task->first || !task->first->stopping_) task->second();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<Task*>(data); });
    }

    void start() {
        std::lock_guard lock(start_mutex_);
        if (worker_.joinable()) return;
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        worker_ = std::thread([this] { serve(); });
    }

    void serve() {
        g_main_context_push_thread_default(context_);
        cancellable_ = g_cancellable_new();
        connect();
        g_main_loop_run(loop_);
        // Calls still out end cancelled; their promises are dropped.
        while (outstanding_ > 0) g_main_context_iteration(context_, TRUE);
        if (bus_) {
            g_dbus_connection_signal_unsubscribe(bus_, signals_);
            g_bus_unwatch_name(watch_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        }
        while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
        if (bus_) g_object_unref(bus_);
        bus_ = nullptr;
        g_object_unref(cancellable_);
        g_main_context_pop_thread_default(context_);
    }

    void connect() {
        auto address = options_.bus_address ? options_.bus_address : session_address();
        if (!address) {
            connect_error_ = "There is no session bus to show notifications on.";
            return;
        }
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable_, &error);
        if (!bus_) {
            connect_error_ = error ? error->message : "The session bus could not be reached.";
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        // Every sender's signals come in; `on_signal` keeps the service's.
        signals_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, SERVICE_INTERFACE, nullptr, SERVICE_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant* parameters, gpointer self) {
                static_cast<GtkNotificationCenter*>(self)->on_signal(sender ? sender : "", member, parameters);
            },
            this, nullptr);
        watch_ = g_bus_watch_name_on_connection(
            bus_, SERVICE, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
                static_cast<GtkNotificationCenter*>(self)->owner_is(owner);
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<GtkNotificationCenter*>(self)->owner_is("");
            },
            this, nullptr);
    }

    // Sends a method call to the service; `done` gets the reply or the
    // error on this thread.
    void call(const char* method, GVariant* parameters, std::function<void(Reply&)> done) {
        GDBusMessage* message = g_dbus_message_new_method_call(SERVICE, SERVICE_PATH, SERVICE_INTERFACE, method);
        if (parameters) g_dbus_message_set_body(message, parameters);
        ++outstanding_;
        auto* heap = new std::pair<GtkNotificationCenter*, std::function<void(Reply&)>>(this, std::move(done));
        g_dbus_connection_send_message_with_reply(
            bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, static_cast<int>(options_.call_timeout.count()), nullptr,
            cancellable_,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<GtkNotificationCenter*, std::function<void(Reply&)>>> owned(
                    static_cast<std::pair<GtkNotificationCenter*, std::function<void(Reply&)>>*>(data));
                auto* self = owned->first;
                --self->outstanding_;
                Reply reply;
                reply.message = g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result,
                                                                                   &reply.error);
                if (reply.message) {
                    if (const char* sender = g_dbus_message_get_sender(reply.message)) reply.sender = sender;
                    if (!g_dbus_message_to_gerror(reply.message, &reply.error))
                        reply.body = g_dbus_message_get_body(reply.message);
                }
                if (!self->stopping_) owned->second(reply);
                if (reply.message) g_object_unref(reply.message);
                g_clear_error(&reply.error);
            },
            heap);
        g_object_unref(message);
    }

    void begin_add(platform::NotificationRequest request, const AddPromise& promise) {
        if (!bus_) {
            promise->set_value(connect_error_);
            return;
        }
        ++in_flight_[request.identifier];
        // The body is markup for services that say so.
        call("GetCapabilities", nullptr,
             [this, promise, request = std::move(request)](Reply& reply) mutable {
                 if (reply.timed_out()) {
                     (void)arrived(request.identifier);
                     return;
                 }
                 bool markup = false;
                 if (reply.body && g_variant_is_of_type(reply.body, G_VARIANT_TYPE("(as)"))) {
                     GVariant* list = g_variant_get_child_value(reply.body, 0);
                     gsize count = 0;
                     const gchar** names = g_variant_get_strv(list, &count);
                     for (gsize i = 0; i < count; ++i)
                         if (std::string_view(names[i]) == "body-markup") markup = true;
                     g_free(names);
                     g_variant_unref(list);
                 }
                 notify(std::move(request), markup, promise);
             });
    }

    void notify(platform::NotificationRequest request, bool markup, const AddPromise& promise) {
        std::uint32_t replaces = 0;
        if (auto found = by_identifier_.find(request.identifier); found != by_identifier_.end()) replaces = found->second;
        auto text = [markup](const std::string& plain) { return markup ? escaped(plain) : plain; };
        std::string body = request.subtitle ? text(*request.subtitle) : std::string();
        if (request.subtitle && !request.body.empty()) body += "\n";
        body += text(request.body);

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "");
        const std::string category = request.category.value_or("");
        if (category == "wynd.job.open-read" || category == "wynd.job.open") {
            g_variant_builder_add(&actions, "s", "open");
            g_variant_builder_add(&actions, "s", "Open");
        }
        if (category == "wynd.job.open-read" || category == "wynd.job.read") {
            g_variant_builder_add(&actions, "s", "read");
            g_variant_builder_add(&actions, "s", "Mark read");
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (request.picture) {
            gchar* uri = g_filename_to_uri(request.picture->c_str(), nullptr, nullptr);
            if (uri) g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(uri));
            g_free(uri);
        }
        using Sound = platform::NotificationRequest::Sound;
        if (request.sound == Sound::none) {
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        } else if (request.sound == Sound::named) {
            std::string name = request.sound_file;
            if (name.ends_with(".aiff")) name.resize(name.size() - 5);
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(name.c_str()));
        }
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Wynd", replaces, "", request.title.c_str(),
                                             body.c_str(), &actions, &hints, -1);
        call("Notify", parameters, [this, promise, request = std::move(request)](Reply& reply) mutable {
            bool dismissed = arrived(request.identifier);
            if (reply.timed_out()) return;
            if (reply.error) {
                promise->set_value(reply.error_text());
                return;
            }
            if (!reply.body || !g_variant_is_of_type(reply.body, G_VARIANT_TYPE("(u)"))) {
                promise->set_value(std::string("The notification service answered without an id."));
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply.body, "(u)", &id);
            keep(id, request, reply.sender);
            if (dismissed) close(id);
            promise->set_value(std::nullopt);
        });
    }

    // A Notify under `identifier` was answered (or given up); answers
    // whether the identifier was dismissed while it was on its way. The
    // mark lasts until no Notify under it is on its way.
    bool arrived(const std::string& identifier) {
        bool dismissed = close_on_arrival_.contains(identifier);
        auto found = in_flight_.find(identifier);
        if (found != in_flight_.end() && --found->second == 0) {
            in_flight_.erase(found);
            close_on_arrival_.erase(identifier);
        }
        return dismissed;
    }

    void keep(std::uint32_t id, const platform::NotificationRequest& request, const std::string& sender) {
        // A request replaces the one shown under its identifier.
        if (auto earlier = by_identifier_.find(request.identifier); earlier != by_identifier_.end())
            kept_.erase(earlier->second);
        if (auto taken = kept_.find(id); taken != kept_.end()) by_identifier_.erase(taken->second.identifier);
        kept_[id] = Kept{request.identifier, request.user_info, sender};
        by_identifier_[request.identifier] = id;
    }

    // Closes a kept notification and forgets it; its picture is the
    // caller's to remove.
    void close(std::uint32_t id) {
        auto found = kept_.find(id);
        if (found == kept_.end()) return;
        by_identifier_.erase(found->second.identifier);
        kept_.erase(found);
        call("CloseNotification", g_variant_new("(u)", id), [](Reply&) {});
    }

    void owner_is(const std::string& owner) {
        if (owner == owner_) return;
        owner_ = owner;
        // The notifications of an earlier owner are not on screen any more,
        // and its ids mean nothing to the new one.
        auto forgotten = std::move(kept_);
        kept_.clear();
        by_identifier_.clear();
        for (const auto& [id, kept] : forgotten) report_closed(kept.identifier);
    }

    void on_signal(const std::string& sender, const char* member, GVariant* parameters) {
        if (owner_.empty() || sender != owner_) return;
        std::string_view name(member);
        if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            std::uint32_t id = 0;
            const gchar* key = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &key);
            auto found = kept_.find(id);
            if (found == kept_.end() || found->second.sender != sender) return;
            platform::NotificationResponse response;
            std::string_view action(key);
            if (action == "default") response.action = std::string(platform::DEFAULT_ACTION);
            else if (action == "open" || action == "read") response.action = std::string(action);
            else return;
            response.user_info = found->second.user_info;
            std::function<void(platform::NotificationResponse)> responder;
            {
                std::lock_guard lock(callbacks_mutex_);
                responder = responder_;
            }
            if (responder) responder(std::move(response));
        } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            std::uint32_t id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            auto found = kept_.find(id);
            if (found == kept_.end() || found->second.sender != sender) return;
            auto identifier = found->second.identifier;
            by_identifier_.erase(identifier);
            kept_.erase(found);
            report_closed(identifier);
        }
    }

    void report_closed(const std::string& identifier) {
        std::function<void(std::string)> closed;
        {
            std::lock_guard lock(callbacks_mutex_);
            closed = closed_;
        }
        if (closed) closed(identifier);
    }

    const NotificationCenterOptions options_;
    std::mutex start_mutex_;
    std::thread worker_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;

    // The centre's thread only.
    GDBusConnection* bus_ = nullptr;
    std::string connect_error_;
    GCancellable* cancellable_ = nullptr;
    guint signals_ = 0;
    guint watch_ = 0;
    int outstanding_ = 0;
    bool stopping_ = false;
    std::string owner_;  // the service's unique name now, empty when none
    std::map<std::uint32_t, Kept> kept_;
    std::map<std::string, std::uint32_t> by_identifier_;
    std::map<std::string, int> in_flight_;  // Notify calls not answered yet
    std::set<std::string> close_on_arrival_;

    std::mutex callbacks_mutex_;
    std::function<void(platform::NotificationResponse)> responder_;
    std::function<void(std::string)> closed_;
};

}  // namespace

std::unique_ptr<platform::NotificationCenter> make_notification_center(NotificationCenterOptions options) {
    return std::make_unique<GtkNotificationCenter>(std::move(options));
}

}  // namespace wynd::gtk
