#pragma once
// Native windows: window numbers are X11 ids (native_windows.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/native_windows.hpp"

namespace wynd::gtk {

struct WindowEntry;

std::unique_ptr<platform::NativeWindows> make_native_windows(GtkDesktop::Impl& impl);

// A window's placement without its screen (native_windows.cpp): what the
// visibility checks need, asked with two property reads and no head list.
platform::WindowPlacement window_state(const WindowEntry& entry);

}  // namespace wynd::gtk
