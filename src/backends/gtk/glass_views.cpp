// The GTK desktop's glass views. Linux has no backdrop blur, so each glass
// view is painted as a translucent rounded rectangle on the transparent
// toplevel, before its children: the transparent web view draws over it.
// Material, blending and state are recorded only. The content view is the
// toplevel's client area; its subviews are the glass views, back to front,
// then the page.

#include <algorithm>
#include <cmath>

#include "backends/gtk/glass_views.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

Status gone(std::string_view label) { return base::fail("The window " + std::string(label) + " no longer exists."); }

// The page's own view in the subview list.
constexpr std::uint64_t PAGE_VIEW = 0;

void rounded(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::max(0.0, std::min(radius, std::min(width, height) / 2));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

gboolean draw_glass(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* entry = static_cast<GtkDesktop::Impl*>(data)->find(widget);
    if (!entry || entry->glass.empty()) return FALSE;
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    for (const auto& view : entry->glass) {
        const auto& f = view.frame;
        rounded(cr, f.x, height - f.y - f.height, f.width, f.height, view.corner_radius);
        cairo_set_source_rgba(cr, 0.93, 0.94, 0.96, 0.55);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    return FALSE;
}

class GtkGlassViews final : public platform::GlassViews {
public:
    explicit GtkGlassViews(GtkDesktop::Impl& impl) : impl_(impl) {}

    Result<std::optional<double>> content_height(std::string_view label) const override {
        auto* entry = impl_.find(label);
        if (!entry) return std::unexpected(gone(label).error());
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(entry->window), &width, &height);
        return std::optional<double>(height);
    }

    Result<std::vector<platform::SubView>> subviews(std::string_view label) const override {
        auto* entry = impl_.find(label);
        if (!entry) return std::unexpected(gone(label).error());
        auto views = entry->glass;
        platform::SubView page;
        page.id = PAGE_VIEW;
        views.push_back(page);
        return views;
    }

    Result<std::uint64_t> add_behind(std::string_view label, const platform::SubView& view) override {
        auto* entry = impl_.find(label);
        if (!entry) return std::unexpected(gone(label).error());
        platform::SubView made = view;
        made.id = next_++;
        made.effect_view = true;
        entry->glass.insert(entry->glass.begin(), made);
        if (!entry->glass_draw) {
            entry->glass_draw = g_signal_connect(entry->window, "draw", G_CALLBACK(draw_glass), &impl_);
            entry->handlers.push_back(entry->glass_draw);
        }
        gtk_widget_queue_draw(entry->window);
        return made.id;
    }

    Status set_view_frame(std::string_view label, std::uint64_t view, const platform::SystemRect& frame) override {
        return with(label, view, [&](std::vector<platform::SubView>& views, std::size_t i) { views[i].frame = frame; });
    }
    Status set_corner_radius(std::string_view label, std::uint64_t view, double radius) override {
        return with(label, view,
                    [&](std::vector<platform::SubView>& views, std::size_t i) { views[i].corner_radius = radius; });
    }
    Status remove_view(std::string_view label, std::uint64_t view) override {
        return with(label, view, [](std::vector<platform::SubView>& views, std::size_t i) {
            views.erase(views.begin() + std::ptrdiff_t(i));
        });
    }

private:
    template <class F>
    Status with(std::string_view label, std::uint64_t view, F change) {
        auto* entry = impl_.find(label);
        if (!entry) return gone(label);
        auto at = std::find_if(entry->glass.begin(), entry->glass.end(),
                               [&](const platform::SubView& v) { return v.id == view; });
        if (at == entry->glass.end()) return base::fail("The view is not in the window " + std::string(label) + ".");
        change(entry->glass, std::size_t(at - entry->glass.begin()));
        gtk_widget_queue_draw(entry->window);
        return base::ok();
    }

    GtkDesktop::Impl& impl_;
    std::uint64_t next_ = 1;
};

}  // namespace

std::unique_ptr<platform::GlassViews> make_glass_views(GtkDesktop::Impl& impl) {
    return std::make_unique<GtkGlassViews>(impl);
}

}  // namespace wynd::gtk
