// The entry of the GTK desktop module (Contents/PlugIns/wynd-backend-gtk.so).
// The desktop opens the module only when it runs on GTK, so a headless run
// never maps GTK or WebKit. The module's references into the rest of Wynd
// bind to the executable's own definitions (it exports them), so there is one
// backend registry, one log and one of every other process-wide object.

#include "backends/gtk/gtk_desktop.hpp"

extern "C" __attribute__((visibility("default"))) void wynd_register_backend_module() {
    wynd::gtk::register_backend();
}
