// The GTK desktop's workspace: the desktop's own command-line tools open
// things outside: `gio open` starts the default handler of a file or an
// address (the browser, the file manager, the handler registered for a
// scheme), the file manager's D-Bus interface shows a file (`gdbus call`),
// and `gtk-launch` starts a named application (bundle identifiers are
// desktop-file ids here). Every operand follows "--" where the tool reads
// options.

#include <gio/gio.h>

#include <memory>
#include <string>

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

class GtkWorkspace final : public platform::Workspace {
public:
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
            case OpenOperation::open_with:
                command = {"gtk-launch", {"--", operands[0], operands[1]}, true};
                break;
        }
        return platform::Preparation(platform::with_test_tool(std::move(command)));
    }
};

}  // namespace

std::unique_ptr<platform::Workspace> make_workspace() { return std::make_unique<GtkWorkspace>(); }

}  // namespace wynd::gtk
