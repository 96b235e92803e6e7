#pragma once
// Detaching the canvas pane when its host window goes; built with the canvas pane.

namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_pane::mac {
void close(const shell::AppHandle& app);        // `window` destroyed
void close_alpha(const shell::AppHandle& app);  // `main` destroyed
}  // namespace wynd::marlo_pane::mac
