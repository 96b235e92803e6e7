#pragma once
// The network's reachability, from the routing netlink (network.cpp).

#include <memory>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/network.hpp"

namespace wynd::gtk {

// The routing netlink on the main loop (network.cpp).
std::unique_ptr<platform::Network> make_network();

}  // namespace wynd::gtk
