#pragma once
// The development server's origin: its pages count as the application's own.
// Recorded once at set-up from the build setting WYND_DEV_ORIGIN (empty in
// release builds, which record none); read from any thread afterwards.
#include <optional>
#include <string>

namespace wynd {

std::optional<std::string> dev_origin();

// Records the origin (nullopt or an empty text: none). Set-up calls it once
// with the build's setting; tests set their own.
void set_dev_origin(std::optional<std::string> origin);

// The build's setting, or nullopt when it is empty.
std::optional<std::string> built_dev_origin();

}  // namespace wynd
