#pragma once
// GTK drags of files out of the windows (drag.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/drag.hpp"

namespace wynd::gtk {

// File drags out of the windows (drag.cpp).
std::unique_ptr<platform::Drag> make_drag(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
