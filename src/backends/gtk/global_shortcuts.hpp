#pragma once
// System-wide hot keys through X11 key grabs (global_shortcuts.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/global_shortcuts.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::GlobalShortcuts> make_global_shortcuts(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
