#pragma once
// An indicator on the StatusNotifierItem protocol (status_items.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/status_items.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::StatusItems> make_status_items(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
