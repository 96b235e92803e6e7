#pragma once
// Every window's icon and the default icon; the badge as state (dock.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/dock.hpp"

namespace wynd::gtk {

// The application's icon on every window and the default (dock.cpp).
std::unique_ptr<platform::Dock> make_dock(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
