#pragma once
// Translucent rounded rectangles painted behind the page (glass_views.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/glass_views.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::GlassViews> make_glass_views(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
