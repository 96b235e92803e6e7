#pragma once
// The acknowledgements of the software Wynd uses: one Markdown file in the
// bundle (runtime/ACKNOWLEDGEMENTS.md under the resource folder). The main
// window's page reads it (`read_acknowledgements`) and shows it in a view
// of its own; the About window opens it there, or in the user's default
// application for the file while the main window does not exist.

#include <filesystem>
#include <functional>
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
// The file `location` gives from now on, whatever kind of file it is;
// nullopt finds the bundle's again. For tests.
void set_location(std::optional<std::filesystem::path> file);

// The file's text: "Wynd could not find its acknowledgements." without it,
// "Wynd could not read its acknowledgements: <error>" when it cannot be
// read as UTF-8 text.
Result<std::string> read_from(const std::optional<std::filesystem::path>& file);
// The page command's reading, never waiting: finds and reads the file on
// the blocking pool and hands `read_from`'s outcome to `done` on the task
// pool once it is there; "The blocking task failed." when the reading task
// itself fails.
void read_acknowledgements(std::function<void(Result<std::string>)> done);

// Main thread: tells the main window's page (`wynd:acknowledgements-open`),
// or opens the file outside when the main window does not exist.
void open(const shell::AppHandle& app);
// Main thread: opens `file` in the user's default application for it, from a
// short-lived thread of its own; nothing without a file.
void open_outside(const shell::AppHandle& app, const std::optional<std::filesystem::path>& file);

}  // namespace wynd::acknowledgements
