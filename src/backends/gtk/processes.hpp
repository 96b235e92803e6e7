#pragma once
// Processes and running applications, from /proc (processes.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/processes.hpp"

namespace wynd::gtk {

struct PostQueue;

// /proc's processes and bundled applications (processes.cpp).
std::unique_ptr<platform::Processes> make_processes(std::shared_ptr<PostQueue> queue);

}  // namespace wynd::gtk
