#pragma once
// The OS-version facts: the GTK desktop answers 15.0 (os_version.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/os_version.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::OsVersionFacts> make_os_version();

}  // namespace wynd::gtk
