#pragma once
// Stores an annotation as a new PNG file in the private annotations folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "exchange/annotate/image.hpp"

namespace wynd::annotate {

inline constexpr std::string_view FOLDER_FAILED = "Cannot create the annotation folder.";
inline constexpr std::string_view PRIVATE_FAILED = "Cannot make the annotation folder private.";
inline constexpr std::string_view CREATE_FAILED = "Cannot create the annotation.";
inline constexpr std::string_view SAVE_FAILED = "Cannot save the annotation.";

// Names tried after `annotation-{ms}.png`: ms + 1 … ms + 31.
inline constexpr int NAME_ATTEMPTS = 32;

// Creates `folder` (and its missing parents, 0700), sets it to 0700, and
// writes `image` as PNG into a new file `annotation-{ms}.png` (0600, never
// an existing one), ms being the wall clock in milliseconds, or the next of
// 31 later numbers when a name is taken. Answers the file's full path. A
// file whose encoding or writing failed is removed again, so no truncated
// picture is ever left under a valid name.
Result<std::string> write(const std::filesystem::path& folder, const Image& image);

}  // namespace wynd::annotate
