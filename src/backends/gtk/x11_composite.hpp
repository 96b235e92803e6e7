#pragma once
// Reading pictures from the X server, free of GTK: the screen capture of
// the GTK desktop and the screen capture tool (tools/wynd_screencapture)
// both use it. Include it after any GTK header; it includes Xlib.

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wynd::gtk::x11 {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The monitors in root pixels (RandR 1.5 monitors, else the Xinerama heads
// when there are more of them, else the root), the primary first.
std::vector<Rect> heads_primary_first(Display* display);

// Copies `image` (a Z-pixmap of the server's, depth 24), placed at root
// position (at_x, at_y), into the canvas of `area`: four bytes a pixel, red,
// green, blue (or blue, green, red with `bgra`), then alpha 255.
void paint(std::vector<std::uint8_t>& canvas, const Rect& area, XImage* image, int at_x, int at_y, bool bgra = false);

// Row `y` of `image`, columns [first, last), as paint writes them, into `out`
// (four bytes a column).
void convert_row(XImage* image, int y, int first, int last, std::uint8_t* out, bool bgra = false);

// Waits until the Damage reported for each window of `waiting` (its
// `damage_event` being the extension's event base) covers the given part of
// it, the client's area, at most `limit` in all: a window is repainted
// whole only then (a first small paint, or the redirection's own damage,
// would leave what covered it). Other events are dropped. Drain the events
// pending before the exposure that asks for the repaint.
void await_repaint(Display* display, int damage_event, std::map<::Window, XRectangle> waiting,
                   std::chrono::milliseconds limit);

}  // namespace wynd::gtk::x11
