#pragma once
// GtkSettings' dark preference and the desktop portal (theme.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/theme.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::Theme> make_theme();

}  // namespace wynd::gtk
