#pragma once
// The X SHAPE extension's input regions (input_shape.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/input_shape.hpp"

namespace wynd::gtk {

struct WindowEntry;

std::unique_ptr<platform::InputShapes> make_input_shapes(GtkDesktop::Impl& impl);

// Puts the window's input region on the server: empty while it ignores the
// mouse, else its last shape, else the whole window (input_shape.cpp).
void apply_input_region(WindowEntry& entry);

}  // namespace wynd::gtk
