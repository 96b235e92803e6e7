#pragma once
// The About window: a small GtkWindow (about_window.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/about_window.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::AboutWindow> make_about_window(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
