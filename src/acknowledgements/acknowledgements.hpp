#pragma once
// The acknowledgements of the software Wynd uses: one Markdown file in the
// bundle (runtime/ACKNOWLEDGEMENTS.md under the resource folder). The main
// window's page reads it (`read_acknowledgements`) and shows it in a view
// of its own; the About window opens it there, or in the user's default
// application for the file while the main window does not exist.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::acknowledgements {

// The file under `resources` when it is a regular file.
std::optional<std::filesystem::path> location_under(const std::filesystem::path& resources);
// The file in the running bundle.
std::optional<std::filesystem::path> location(const shell::AppHandle& app);

// The file's text: "Wynd could not find its acknowledgements." without it,
// "Wynd could not read its acknowledgements: <error>" when it cannot be
// read as UTF-8 text.
Result<std::string> read_from(const std::optional<std::filesystem::path>& file);
// The page command: reads on the blocking pool.
Result<std::string> read_acknowledgements(const shell::AppHandle& app);

// Main thread: tells the main window's page (`wynd:acknowledgements-open`),
// or opens the file outside when the main window does not exist.
void open(const shell::AppHandle& app);
// Main thread: opens `file` in the user's default application for it, from a
// short-lived thread of its own; nothing without a file.
void open_outside(const shell::AppHandle& app, const std::optional<std::filesystem::path>& file);

}  // namespace wynd::acknowledgements
