#pragma once
// Our own preview window layer (preview_panel.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/preview_panel.hpp"

namespace wynd::gtk {

// Our own preview panel window (preview_panel.cpp).
std::unique_ptr<platform::PreviewPanel> make_preview_panel(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
