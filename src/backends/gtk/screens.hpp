#pragma once
// RandR monitors or Xinerama heads, in the system space (screens.cpp).

#include <memory>
#include <utility>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/screens.hpp"

namespace wynd::gtk {

std::unique_ptr<platform::Screens> make_screens();

// The primary head in root coordinates (screens.cpp), kept from the last
// listing in atomics (listed once when none was made yet). The system space
// of the facilities has its origin at this head's bottom-left corner.
struct RootRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
RootRect primary_root_geometry();
// Any thread, without asking the X server: the primary head's origin in root
// coordinates as last listed ((0, 0) before the first listing), and GDK's
// window scale as last listed (else GDK_SCALE, else 1): the pixels per point.
std::pair<int, int> known_primary_origin();
double known_scale();
// The system space is in points, as GTK's window positions and sizes are;
// root coordinates are device pixels. With the primary head as last listed:
// a rectangle in GTK's root points (top-left origin) into the system space
// and back, and a root pixel (the pointer's) into the system space.
platform::SystemRect system_from_points(double x, double y, double width, double height);
shell::Frame points_from_system(const platform::SystemRect& frame);
std::pair<double, double> system_point_from_root(int root_x, int root_y);

}  // namespace wynd::gtk
