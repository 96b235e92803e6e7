#pragma once
// The attachment commands of the application's own pages: attach_native,
// clipboard_attachments and pick_attachments.

#include "base/error.hpp"

namespace wynd::native_attachments {

Status register_commands();

}  // namespace wynd::native_attachments
