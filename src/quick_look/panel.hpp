#pragma once
// The Quick Look panel's shutdown at exit; built with the files subsystem.

namespace wynd::quick_look::panel {
void shutdown();
}  // namespace wynd::quick_look::panel
