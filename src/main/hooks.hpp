#pragma once
// The calls modules make into modules above them, handed down once per
// process before the application is built: the interface switch's view
// (page checks, the current interface, the web views' navigation handlers),
// the main window's following of the window observer, the status-item
// menu's part in a render frame's page load, the canvas pane's Board menu
// item and the windows' part in an installation.

namespace wynd {

void install_upward_hooks();

}  // namespace wynd
