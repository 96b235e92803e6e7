#pragma once
// Small state files: written whole or not at all, read back leniently.
//
// Writing puts the new content in a temporary file in the same folder
// (".tmp" and six random letters and digits, created exclusively), flushes it
// to disk, renames it over the old file and flushes the folder, so a crash or
// a power cut at any moment leaves either the old or the new content, and at
// most a stray temporary file beside it.
// Reading treats a file that cannot be read or parsed as absent and writes one
// line to standard error saying so (a missing file is absent without a line).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::base {

// Replaces `path` with `contents` atomically. The file gets permission bits
// `mode` (umask not applied); the folder must exist. On failure the old file
// is untouched and the temporary file removed. Errors name the file and give
// the system's text: "Could not create <temporary file>: <text>", "Could
// not write <temporary file>: <text>", "Could not move <temporary file>
// over <path>: <text>".
//
// With a `fixed_temporary` name the temporary file is that file in the same
// folder, replaced when it exists: a file whose writer names it can only be
// written by one writer at a time. A failed rename leaves it beside the old
// file; the next write replaces it.
Status write_state_file(const std::filesystem::path& path, std::string_view contents,
                        mode_t mode = 0600, std::string_view fixed_temporary = {});

// `write_state_file` after `make_state_folder` of its folder. A path without
// a folder fails with `no_folder`, the caller's sentence.
Status save_state_file(const std::filesystem::path& path, std::string_view contents, std::string_view no_folder,
                       mode_t mode = 0600);

// Creates `folder` and its missing parents (0777 before the umask); fails
// with "Could not create the folder <folder>: <the system's text>".
Status make_state_folder(const std::filesystem::path& folder);

// Writes `value` as compact JSON with `write_state_file`.
Status write_state_json(const std::filesystem::path& path, const nlohmann::ordered_json& value,
                        mode_t mode = 0600);

// The whole content of `path`; nullopt when the file does not exist. A file
// that exists but cannot be read is logged (one standard-error line,
// "Wynd could not read <path>: <reason>.") and reads as nullopt.
std::optional<std::string> read_state_file(const std::filesystem::path& path);

// The content of `path` read with the strict JSON reader as a free value
// (later of two equal keys kept). Unreadable or invalid JSON is logged (one
// line) and reads as nullopt; a missing file reads as nullopt silently.
std::optional<nlohmann::ordered_json> read_state_json(const std::filesystem::path& path);

// The whole file; none when it does not exist; "Could not read <path>: <the
// system's text>" for any other failure (a folder where the file should be
// reads as "… Is a directory").
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path);

}  // namespace wynd::base
