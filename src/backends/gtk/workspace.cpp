// The GTK desktop's workspace: the desktop's own command-line tools open
// things outside: `gio open` starts the default handler of a file or an
// address (the browser, the file manager, the handler registered for a
// scheme), the file manager's D-Bus interface shows a file (`gdbus call`),
// and `gtk-launch` starts a named application (bundle identifiers are
// desktop-file ids here). Every operand follows "--" where the tool reads
// options. The applications of a file are GIO's for the file's content
// type; an application's path is its desktop entry file and its name the
// entry's Name. Finished downloads go to the recently-used list.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

using platform::OpenOperation;
using platform::ToolCommand;

// The file manager's ShowItems argument: the file's URI in an array, as
// GLib's GVariant printer writes it.
Result<std::string> show_items_argument(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string message = error && error->message ? error->message : "not an absolute path";
        if (error) g_error_free(error);
        return base::fail(message);
    }
    const gchar* items[] = {uri, nullptr};
    GVariant* value = g_variant_ref_sink(g_variant_new_strv(items, -1));
    gchar* printed = g_variant_print(value, FALSE);
    std::string text = printed;
    g_free(printed);
    g_variant_unref(value);
    g_free(uri);
    return text;
}

// Drops a GObject reference when it goes out of scope.
template <class T>
struct Owned {
    T* object = nullptr;
    ~Owned() {
        if (object) g_object_unref(object);
    }
};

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

    Result<platform::Preparation> prepare(const platform::OpenRequest& request) override {
        const auto& operands = request.operands;
        const bool pair = request.operation == OpenOperation::open_url_with || request.operation == OpenOperation::open_with;
        if (operands.size() != (pair ? 2u : 1u)) return base::fail("Wynd cannot open that outside.");
        ToolCommand command;
        switch (request.operation) {
            case OpenOperation::open:
            case OpenOperation::open_url:
                command = {"gio", {"open", "--", operands[0]}, request.operation == OpenOperation::open_url};
                break;
            case OpenOperation::reveal: {
                auto items = show_items_argument(operands[0]);
                if (!items) return base::fail(items.error());
                command = {"gdbus",
                           {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                            "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                            *items, ""},
                           false};
                break;
            }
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
