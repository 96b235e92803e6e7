// The headless desktop's glass views (read through the control socket's
// {"op":"native_window"}).

#include "backends/headless/glass_views.hpp"

#include <algorithm>

namespace wynd::headless {
namespace {

std::string gone(std::string_view label) { return "The window " + std::string(label) + " no longer exists."; }

}  // namespace

Result<std::optional<double>> HeadlessGlassViews::content_height(std::string_view label) const {
    auto frame = windows_.frame(label);
    if (!frame) return std::unexpected(frame.error());
    return std::optional<double>(frame->height);
}

Result<std::vector<platform::SubView>> HeadlessGlassViews::subviews(std::string_view label) const {
    auto record = windows_.record(label);
    if (!record) return base::fail(gone(label));
    return record->subviews;
}

Result<std::uint64_t> HeadlessGlassViews::add_behind(std::string_view label, const platform::SubView& view) {
    platform::SubView made = view;
    made.id = windows_.next_view_id();
    made.effect_view = true;
    if (!windows_.change(label, [&](NativeWindowRecord& r) { r.subviews.insert(r.subviews.begin(), made); }))
        return base::fail(gone(label));
    return made.id;
}

Status HeadlessGlassViews::with_view(std::string_view label, std::uint64_t view,
                                     const std::function<void(std::vector<platform::SubView>&, std::size_t)>& change) {
    bool found = false;
    if (!windows_.change(label, [&](NativeWindowRecord& r) {
            auto at = std::find_if(r.subviews.begin(), r.subviews.end(),
                                   [&](const platform::SubView& v) { return v.id == view; });
            if (at == r.subviews.end()) return;
            found = true;
            change(r.subviews, std::size_t(at - r.subviews.begin()));
        }))
        return base::fail(gone(label));
    if (!found) return base::fail("The view is not in the window " + std::string(label) + ".");
    return base::ok();
}

Status HeadlessGlassViews::set_view_frame(std::string_view label, std::uint64_t view, const platform::SystemRect& frame) {
    return with_view(label, view, [&](std::vector<platform::SubView>& views, std::size_t i) { views[i].frame = frame; });
}

Status HeadlessGlassViews::set_corner_radius(std::string_view label, std::uint64_t view, double radius) {
    return with_view(label, view,
                     [&](std::vector<platform::SubView>& views, std::size_t i) { views[i].corner_radius = radius; });
}

Status HeadlessGlassViews::remove_view(std::string_view label, std::uint64_t view) {
    return with_view(label, view, [](std::vector<platform::SubView>& views, std::size_t i) {
        views.erase(views.begin() + std::ptrdiff_t(i));
    });
}

}  // namespace wynd::headless
