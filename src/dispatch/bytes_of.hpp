#pragma once
// The bytes of a command's raw payload.

#include <string_view>

#include "base/error.hpp"
#include "shell/body.hpp"

namespace wynd::ipc {

// Raw bytes as they are; a JSON list of whole numbers 0 to 255 as those
// bytes in order (an empty list gives no bytes). Anything else fails with
// "{what} must be sent as bytes.", e.g. "The Dock icon must be sent as bytes."
Result<shell::Bytes> bytes_of(const shell::Body& payload, std::string_view what);

}  // namespace wynd::ipc
