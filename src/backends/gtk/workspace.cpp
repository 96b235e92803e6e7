// The GTK desktop's workspace: the desktop's own command-line tools open
// things outside: `gio open` starts the default handler of a file or an
// address (the browser, the file manager, the handler registered for a
// scheme), and `gtk-launch` starts a named application (bundle identifiers
// are desktop-file ids here). Every operand follows "--" where the tool
// reads options. Revealing asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) itself; when no file manager
// takes that name, the file's folder opens with its default handler
// instead. The applications of a file are GIO's for the file's content
// type; an application's path is its desktop entry file and its name the
// entry's Name. Finished downloads go to the recently-used list.
//
// System Settings links have no Linux pane behind them: the notification
// pane's links open the running desktop's own notification settings
// (named by XDG_CURRENT_DESKTOP, when its program is installed), and every
// other pane's link opens nothing. An outside application's own link goes
// to the handler the desktop has for its scheme.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/gtk/workspace.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

using platform::OpenOperation;
using platform::ToolCommand;

// Drops a GObject reference when it goes out of scope.
template <class T>
struct Owned {
    T* object = nullptr;
    ~Owned() {
        if (object) g_object_unref(object);
    }
};

// As long as the opener waits for a tool: a file manager that has not
// answered by then (one the bus is still starting, say) counts as showing
// the file, as a tool still running would.
constexpr int kFileManagerWaitMs = 2000;

// Opens `path`'s folder with its default handler (the file manager).
platform::Preparation open_folder_of(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = "/";
    return platform::with_test_tool({"gio", {"open", "--", std::move(folder)}, false});
}

// Shows the file selected in the file manager. The file manager's own
// error is the desktop's answer (false); a bus on which nobody owns the
// file manager's name and nobody can be started for it, or no session bus
// at all, leaves the folder to its default handler.
Result<platform::Preparation> reveal(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string message = error && error->message ? error->message : "not an absolute path";
        g_clear_error(&error);
        return base::fail(message);
    }
    const std::string item = uri;
    g_free(uri);

    auto address = session_address();
    if (!address) return open_folder_of(path);
    Owned<GDBusConnection> bus{g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr)};
    if (!bus.object) return open_folder_of(path);
    g_dbus_connection_set_exit_on_close(bus.object, FALSE);
    const gchar* items[] = {item.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.object, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerWaitMs, nullptr,
        &error);
    g_dbus_connection_close_sync(bus.object, nullptr, nullptr);
    if (reply) {
        g_variant_unref(reply);
        return platform::Preparation(true);
    }
    const bool nobody = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    const bool unanswered = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
    if (nobody) return open_folder_of(path);
    return platform::Preparation(unanswered);
}

// The settings programs of the desktops that have notification settings,
// by the name XDG_CURRENT_DESKTOP gives the desktop.
struct SettingsProgram {
    const char* desktop;
    const char* program;
    std::vector<std::string> arguments;
};

const SettingsProgram kNotificationSettings[] = {
    {"GNOME", "gnome-control-center", {"notifications"}},
    {"KDE", "systemsettings", {"kcm_notifications"}},
    {"XFCE", "xfce4-notifyd-config", {}},
};

// The notification settings of the first desktop XDG_CURRENT_DESKTOP names
// whose program is installed; false when there is none.
platform::Preparation notification_settings() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view names = desktops ? desktops : "";
    while (!names.empty()) {
        const auto end = std::min(names.find(':'), names.size());
        const std::string name(names.substr(0, end));
        names.remove_prefix(std::min(end + 1, names.size()));
        for (const auto& settings : kNotificationSettings) {
            if (g_ascii_strcasecmp(name.c_str(), settings.desktop) != 0) continue;
            gchar* found = g_find_program_in_path(settings.program);
            if (!found) continue;
            g_free(found);
            return platform::with_test_tool({settings.program, settings.arguments, true});
        }
    }
    return false;
}

// A System Settings link: the notification pane's (every macOS version's
// form of it) opens the desktop's notification settings; the others have
// nothing to open. None for any other address.
std::optional<platform::Preparation> settings_link(std::string_view url) {
    constexpr std::string_view scheme = "x-apple.systempreferences:";
    if (url.size() < scheme.size() || g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) != 0)
        return std::nullopt;
    std::string_view pane = url.substr(scheme.size());
    pane = pane.substr(0, pane.find('?'));
    if (pane == "com.apple.preference.notifications" || pane == "com.apple.Notifications-Settings.extension")
        return notification_settings();
    return platform::Preparation(false);
}

// The content type GIO reads for the file (by its name and, where that is
// unclear, its first bytes); empty when it cannot be read.
std::string content_type_of(const std::string& path) {
    Owned<GFile> file{g_file_new_for_path(path.c_str())};
    Owned<GFileInfo> info{g_file_query_info(file.object, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr)};
    if (!info.object) return {};
    const char* type = g_file_info_get_content_type(info.object);
    return type ? type : "";
}

// A desktop entry as an application: its file and its Name. None for an
// application GIO did not read from a desktop entry.
std::optional<platform::Application> application_of(GAppInfo* info) {
    if (!info || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    if (!file) return std::nullopt;
    const char* name = g_app_info_get_name(info);
    return platform::Application{file, name ? std::optional<std::string>(name) : std::nullopt};
}

// The desktop id (without ".desktop") of the installed entry whose file is
// `path`; none when no installed entry has that file.
std::optional<std::string> desktop_id_of_entry(const std::string& path) {
    std::optional<std::string> found;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item && !found; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
        const char* id = g_app_info_get_id(info);
        if (file && id && path == file) {
            std::string text = id;
            if (text.ends_with(".desktop")) text.resize(text.size() - 8);
            found = std::move(text);
        }
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

class GtkWorkspace final : public platform::Workspace {
public:
    explicit GtkWorkspace(std::shared_ptr<PostQueue> queue) : queue_(std::move(queue)) {}

    std::optional<platform::Application> default_application(const std::string& path) override {
        const std::string type = content_type_of(path);
        if (type.empty()) return std::nullopt;
        Owned<GAppInfo> info{g_app_info_get_default_for_type(type.c_str(), FALSE)};
        return application_of(info.object);
    }

    std::vector<platform::Application> applications_for(const std::string& path) override {
        std::vector<platform::Application> apps;
        const std::string type = content_type_of(path);
        if (type.empty()) return apps;
        GList* all = g_app_info_get_all_for_type(type.c_str());
        for (GList* item = all; item; item = item->next) {
            if (auto app = application_of(G_APP_INFO(item->data))) apps.push_back(std::move(*app));
        }
        g_list_free_full(all, g_object_unref);
        return apps;
    }

    std::optional<platform::Application> application_for_identifier(const std::string& identifier) override {
        if (identifier.empty() || identifier.find('/') != std::string::npos) return std::nullopt;
        Owned<GDesktopAppInfo> info{g_desktop_app_info_new((identifier + ".desktop").c_str())};
        return application_of(info.object ? G_APP_INFO(info.object) : nullptr);
    }

    // Added on the main thread, where GTK's recent-files list lives; not
    // awaited.
    void note_download(const std::string& path) override {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!uri) return;
        std::string text = uri;
        g_free(uri);
        (void)post_to(queue_, [text] { gtk_recent_manager_add_item(gtk_recent_manager_get_default(), text.c_str()); });
    }

    platform::AppLinks app_links() const override { return platform::AppLinks::by_scheme_handler; }

    bool handles_scheme(const std::string& scheme) override {
        if (scheme.empty()) return false;
        Owned<GAppInfo> handler{g_app_info_get_default_for_uri_scheme(scheme.c_str())};
        return handler.object != nullptr;
    }

    Result<platform::Preparation> prepare(const platform::OpenRequest& request) override {
        const auto& operands = request.operands;
        const bool pair = request.operation == OpenOperation::open_url_with || request.operation == OpenOperation::open_with;
        if (operands.size() != (pair ? 2u : 1u)) return base::fail("Wynd cannot open that outside.");
        ToolCommand command;
        switch (request.operation) {
            case OpenOperation::open_url:
                if (auto settings = settings_link(operands[0])) return *settings;
                command = {"gio", {"open", "--", operands[0]}, true};
                break;
            case OpenOperation::open:
                command = {"gio", {"open", "--", operands[0]}, false};
                break;
            case OpenOperation::reveal:
                return reveal(operands[0]);
            case OpenOperation::open_url_with:
                command = {"gtk-launch", {"--", operands[0], operands[1]}, true};
                break;
            case OpenOperation::open_with: {
                // An installed desktop entry named by its file (as the
                // applications of a file are listed) starts by its id.
                std::string application = operands[0];
                if (application.starts_with('/')) {
                    if (auto id = desktop_id_of_entry(application)) application = std::move(*id);
                }
                command = {"gtk-launch", {"--", std::move(application), operands[1]}, true};
                break;
            }
        }
        return platform::Preparation(platform::with_test_tool(std::move(command)));
    }

private:
    std::shared_ptr<PostQueue> queue_;
};

}  // namespace

std::unique_ptr<platform::Workspace> make_workspace(std::shared_ptr<PostQueue> queue) {
    return std::make_unique<GtkWorkspace>(std::move(queue));
}

}  // namespace wynd::gtk
