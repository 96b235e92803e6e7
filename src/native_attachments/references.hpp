#pragma once
// Attachment references held for windows; built with the files subsystem.

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::native_attachments {
struct References {};
// Forgets every reference and held drop of the window.
void forget_window(const shell::AppHandle& app, const std::string& label);
}  // namespace wynd::native_attachments

