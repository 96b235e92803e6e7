#pragma once
// What Linux allows (privacy.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/privacy.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::Privacy> make_privacy();

}  // namespace wynd::gtk
