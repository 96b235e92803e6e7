#pragma once
// The window list, from X11's stacking list (window_list.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/window_list.hpp"

namespace wynd::gtk {

struct PostQueue;

std::unique_ptr<platform::WindowList> make_window_list(std::shared_ptr<PostQueue> queue);

}  // namespace wynd::gtk
