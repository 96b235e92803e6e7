#pragma once
// The attachment commands of the application's own pages: attach_native,
// clipboard_attachments and pick_attachments.

#include <vector>

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::native_attachments {

// The page commands attach_native, clipboard_attachments and pick_attachments.
std::vector<dispatch::Command> commands();

}  // namespace wynd::native_attachments
