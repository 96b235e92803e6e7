// The GTK desktop's workspace: GIO starts the default handler of the
// address (the browser, the file manager, the handler registered for a
// scheme), as the desktop's own applications do.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

class GtkWorkspace final : public platform::Workspace {
public:
    // Any thread: GIO's launch touches no GTK object.
    Result<bool> open_outside(std::string_view url) override {
        GError* error = nullptr;
        const std::string text(url);
        if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return true;
        std::string message = error && error->message ? error->message : "no handler";
        if (error) g_error_free(error);
        return base::fail("The desktop could not open " + text + ": " + message);
    }
};

}  // namespace

std::unique_ptr<platform::Workspace> make_workspace() { return std::make_unique<GtkWorkspace>(); }

}  // namespace wynd::gtk
