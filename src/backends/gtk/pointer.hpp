#pragma once
// The pointer, through XQueryPointer (pointer.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/pointer.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::Pointer> make_pointer();

}  // namespace wynd::gtk
