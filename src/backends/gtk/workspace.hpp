#pragma once
// Opening outside through GIO's default handlers (workspace.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/workspace.hpp"

namespace wynd::gtk {

struct PostQueue;

std::unique_ptr<platform::Workspace> make_workspace(std::shared_ptr<PostQueue> queue);

}  // namespace wynd::gtk
