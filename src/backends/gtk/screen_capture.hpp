#pragma once
// Screenshots through the X server's Composite extension
// (screen_capture.cpp).

#include <functional>
#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/screen_capture.hpp"

namespace wynd::gtk {

// Screenshots from the X server; `scale` gives the pixels per point (any
// thread) (screen_capture.cpp).
std::unique_ptr<platform::ScreenCapture> make_screen_capture(std::function<double()> scale);

}  // namespace wynd::gtk
