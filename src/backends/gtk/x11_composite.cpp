#include "backends/gtk/x11_composite.hpp"

#include <algorithm>

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

namespace wynd::gtk::x11 {

std::vector<Rect> heads_primary_first(Display* display) {
    ::Window root = DefaultRootWindow(display);
    std::vector<Rect> heads;
    int primary = -1;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                heads.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
                if (monitors[i].primary) primary = i;
            }
            XRRFreeMonitors(monitors);
        }
    }
    if (XineramaQueryExtension(display, &event_base, &error_base) && XineramaIsActive(display)) {
        int count = 0;
        if (XineramaScreenInfo* screens = XineramaQueryScreens(display, &count)) {
            if (std::size_t(count) > heads.size()) {
                heads.clear();
                primary = -1;
                for (int i = 0; i < count; ++i)
                    heads.push_back({screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height});
            }
            XFree(screens);
        }
    }
    if (heads.empty())
        heads.push_back(
            {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))});
    if (primary < 0) {
        auto origin = std::find_if(heads.begin(), heads.end(), [](const Rect& r) { return r.x == 0 && r.y == 0; });
        primary = origin == heads.end() ? 0 : int(origin - heads.begin());
    }
    std::rotate(heads.begin(), heads.begin() + primary, heads.begin() + primary + 1);
    return heads;
}

void convert_row(XImage* image, int y, int first, int last, std::uint8_t* out, bool bgra) {
    const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(y) * image->bytes_per_line +
                         std::size_t(first) * 4;
        for (int x = first; x < last; ++x, in += 4, out += 4) {
            out[red] = in[2];
            out[1] = in[1];
            out[blue] = in[0];
            out[3] = 255;
        }
        return;
    }
    for (int x = first; x < last; ++x, out += 4) {
        const unsigned long pixel = XGetPixel(image, x, y);
        out[red] = std::uint8_t((pixel >> 16) & 0xff);
        out[1] = std::uint8_t((pixel >> 8) & 0xff);
        out[blue] = std::uint8_t(pixel & 0xff);
        out[3] = 255;
    }
}

void paint(std::vector<std::uint8_t>& canvas, const Rect& area, XImage* image, int at_x, int at_y, bool bgra) {
    // The image's columns that fall inside the canvas, the same on every row.
    const int first = std::max(0, area.x - at_x);
    const int last = std::min(image->width, area.x + area.width - at_x);
    if (first >= last) return;
    for (int y = 0; y < image->height; ++y) {
        const int cy = at_y + y - area.y;
        if (cy < 0 || cy >= area.height) continue;
        convert_row(image, y, first, last, &canvas[(std::size_t(cy) * area.width + (at_x + first - area.x)) * 4], bgra);
    }
}

void await_repaint(Display* display, int damage_event, std::map<::Window, XRectangle> waiting,
                   std::chrono::milliseconds limit) {
    std::map<::Window, Region> painted;
    for (const auto& [window, client] : waiting) painted[window] = XCreateRegion();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!waiting.empty()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != damage_event + XDamageNotify) continue;
            const auto* notice = reinterpret_cast<XDamageNotifyEvent*>(&event);
            auto found = waiting.find(notice->drawable);
            if (found == waiting.end()) continue;
            XRectangle area = notice->area;
            Region region = painted[notice->drawable];
            XUnionRectWithRegion(&area, region, region);
            const XRectangle& client = found->second;
            if (XRectInRegion(region, client.x, client.y, client.width, client.height) == RectangleIn)
                waiting.erase(found);
        }
        const auto now = std::chrono::steady_clock::now();
        if (waiting.empty() || now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        ::poll(&descriptor, 1, int(std::max<long long>(1, left.count())));
    }
    for (auto& [window, region] : painted) XDestroyRegion(region);
}

}  // namespace wynd::gtk::x11
