#pragma once
// The About window: the product name, the version line, links to the terms
// page and to the acknowledgements, and a button that copies the fuller
// version info. Built once, on the first `show`, and kept for the life of
// the process; each `show` brings it to the front.

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::about {

// Any thread: off the main thread the call is posted there ("Wynd could not
// open its About window: <error>" when that fails).
void show(const shell::AppHandle& app);

// The window's buttons, as its presses reach them (main thread).
void open_terms(const shell::AppHandle& app);
void copy_version(const shell::AppHandle& app, const std::string& info);

}  // namespace wynd::about
