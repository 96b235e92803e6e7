#pragma once
// Errors: a result whose error is one plain, user-facing sentence, and the
// JSON error record (`kind`, `message`, extra fields) built in one place.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

// Only the JSON library's declarations: nearly every unit includes this
// header for Result alone and never touches a JSON value.
#include <nlohmann/json_fwd.hpp>

// Xlib defines `Status` as a macro for int, which would turn every use of
// base::Status below and in code that includes this header after an X11
// header into `int`. X11 code here spells that type `int`.
#ifdef Status
#undef Status
#endif

namespace wynd::base {

// The result of an operation that can fail: the value, or one sentence that
// can be shown to the user as it is.
template <class T>
using Result = std::expected<T, std::string>;

// A result with no value: success or one sentence.
using Status = Result<void>;

// Builds the error side of a Result: `return base::fail("The file is missing.");`
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

// Success of a Status: `return base::ok();`
inline Status ok() { return {}; }

// An error record for pages and the runtime: an object that always carries
// `kind` and `message`, in that order, followed by the members of `extra` (an
// object) in their order. `kind` and `message` given here win over members of
// the same name in `extra`. A non-object `extra` is ignored.
nlohmann::ordered_json error_record(std::string_view kind, std::string_view message,
                            nlohmann::ordered_json extra);
nlohmann::ordered_json error_record(std::string_view kind, std::string_view message);

}  // namespace wynd::base

namespace wynd {
using base::Result;
using base::Status;
}  // namespace wynd
