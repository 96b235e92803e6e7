#pragma once
// Window drag-and-drop events turned into the pages' drop events; built with
// the files subsystem.

#include <string>

#include "shell/events.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::attachments {
void forward_file_drop(const shell::AppHandle& app, const std::string& label, const shell::DragDrop& event);
}  // namespace wynd::attachments
