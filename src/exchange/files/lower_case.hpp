#pragma once
// Full Unicode lower case of UTF-8 text: ICU's case mapping in the root
// locale (the final sigma included; no Turkish or Lithuanian rules). ICU is
// opened on first use rather than linked, like the other libraries that
// only an occasional task needs (see base/shared_library.hpp).

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::files {

// `text` (valid UTF-8) in lower case; an error sentence when ICU cannot be
// opened. Any thread.
Result<std::string> lower_case(std::string_view text);

}  // namespace wynd::files
