// The GTK desktop's input shapes: the X SHAPE extension's input regions. A
// transaction collects one shape per window; its commit sets each with
// XShapeCombineRectangles and flushes once. Rectangles become device pixels
// (left and top floored, right and bottom ceiled, kept within 16 bits). A
// window that ignores the mouse has an empty input region; switched back,
// its last shape returns.

#include "backends/gtk/input_shape.hpp"
#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#undef Status

#include <algorithm>
#include <cmath>
#include <limits>

namespace wynd::gtk {
namespace {

::Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

short clamp16(double value) {
    return short(std::clamp(value, double(std::numeric_limits<short>::min()), double(std::numeric_limits<short>::max())));
}

std::array<int, 4> device_pixels(const platform::LocalRect& r, int scale) {
    const double left = std::floor(r.x * scale), top = std::floor(r.y * scale);
    const double right = std::ceil((r.x + r.width) * scale), bottom = std::ceil((r.y + r.height) * scale);
    const short x = clamp16(left), y = clamp16(top);
    const int width = int(std::clamp(right - x, 0.0, 65535.0));
    const int height = int(std::clamp(bottom - y, 0.0, 65535.0));
    return {x, y, width, height};
}

void set_region(::Window window, const std::vector<std::array<int, 4>>& rects) {
    std::vector<XRectangle> xrects;
    xrects.reserve(rects.size());
    for (const auto& r : rects)
        xrects.push_back({short(r[0]), short(r[1]), static_cast<unsigned short>(r[2]), static_cast<unsigned short>(r[3])});
    XShapeCombineRectangles(x_display(), window, ShapeInput, 0, 0, xrects.data(), int(xrects.size()), ShapeSet,
                            Unsorted);
}

class GtkShapeTransaction final : public platform::ShapeTransaction {
public:
    explicit GtkShapeTransaction(GtkDesktop::Impl& impl) : impl_(impl) {}

    Status set_shape(std::uint64_t window, std::span<const platform::LocalRect> rects) override {
        pending_.emplace_back(window, std::vector<platform::LocalRect>(rects.begin(), rects.end()));
        return base::ok();
    }

    Status set_drawn_shape(std::uint64_t window, std::span<const platform::LocalRect> rects) override {
        drawn_.emplace_back(window, std::vector<platform::LocalRect>(rects.begin(), rects.end()));
        return base::ok();
    }

    void commit() override {
        for (const auto& [number, rects] : pending_) {
            WindowEntry* entry = find(number);
            if (!entry) continue;
            entry->input_shape = pixels(*entry, rects);
            if (!entry->ignores_mouse) set_region(::Window(number), *entry->input_shape);
        }
        // Only overlay windows show just what they draw; a drawn shape that
        // did not change is not sent again.
        for (const auto& [number, rects] : drawn_) {
            WindowEntry* entry = find(number);
            if (!entry || !entry->unmanaged) continue;
            auto shape = pixels(*entry, rects);
            if (entry->drawn_shape == shape) continue;
            entry->drawn_shape = std::move(shape);
            apply_drawn_shape(*entry);
        }
        XFlush(x_display());
        pending_.clear();
        drawn_.clear();
    }

private:
    WindowEntry* find(std::uint64_t number) const {
        for (const auto& [label, candidate] : impl_.windows) {
            GdkWindow* gdk = gtk_widget_get_window(candidate->window);
            if (gdk && GDK_WINDOW_XID(gdk) == number) return candidate.get();
        }
        return nullptr;
    }

    static std::vector<std::array<int, 4>> pixels(WindowEntry& entry, const std::vector<platform::LocalRect>& rects) {
        const int scale = gdk_window_get_scale_factor(gtk_widget_get_window(entry.window));
        std::vector<std::array<int, 4>> shape;
        shape.reserve(rects.size());
        for (const auto& r : rects) shape.push_back(device_pixels(r, scale));
        return shape;
    }

    GtkDesktop::Impl& impl_;
    std::vector<std::pair<std::uint64_t, std::vector<platform::LocalRect>>> pending_;
    std::vector<std::pair<std::uint64_t, std::vector<platform::LocalRect>>> drawn_;
};

class GtkInputShapes final : public platform::InputShapes {
public:
    explicit GtkInputShapes(GtkDesktop::Impl& impl) : impl_(impl) {}

    Status open() override {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        ::Display* dpy = x_display();
        if (!XShapeQueryExtension(dpy, &event_base, &error_base) || !XShapeQueryVersion(dpy, &major, &minor) ||
            major < 1 || (major == 1 && minor < 1))
            return base::fail("The X server offers no input shapes (SHAPE 1.1).");
        return base::ok();
    }
    bool has_function(std::string_view) const override { return true; }
    std::unique_ptr<platform::ShapeTransaction> begin() override {
        return std::make_unique<GtkShapeTransaction>(impl_);
    }

private:
    GtkDesktop::Impl& impl_;
};

}  // namespace

void apply_input_region(WindowEntry& entry) {
    GdkWindow* gdk = gtk_widget_get_window(entry.window);
    if (!gdk) return;
    const ::Window window = GDK_WINDOW_XID(gdk);
    if (entry.ignores_mouse) set_region(window, {});
    else if (entry.input_shape) set_region(window, *entry.input_shape);
    else XShapeCombineMask(x_display(), window, ShapeInput, 0, 0, 0, ShapeSet);
    XFlush(x_display());
}

std::unique_ptr<platform::InputShapes> make_input_shapes(GtkDesktop::Impl& impl) {
    return std::make_unique<GtkInputShapes>(impl);
}

}  // namespace wynd::gtk
