#pragma once
// The headless desktop's glass views: kept in each window's native record
// (HeadlessNativeWindows), behind the page's own view; the content view is
// as tall as the window's frame.

#include "backends/headless/native_windows.hpp"
#include "platform/glass_views.hpp"

namespace wynd::headless {

class HeadlessGlassViews final : public platform::GlassViews {
public:
    explicit HeadlessGlassViews(HeadlessNativeWindows& windows) : windows_(windows) {}

    Result<std::optional<double>> content_height(std::string_view label) const override;
    Result<std::vector<platform::SubView>> subviews(std::string_view label) const override;
    Result<std::uint64_t> add_behind(std::string_view label, const platform::SubView& view) override;
    Status set_view_frame(std::string_view label, std::uint64_t view, const platform::SystemRect& frame) override;
    Status set_corner_radius(std::string_view label, std::uint64_t view, double radius) override;
    Status remove_view(std::string_view label, std::uint64_t view) override;

private:
    Status with_view(std::string_view label, std::uint64_t view,
                     const std::function<void(std::vector<platform::SubView>&, std::size_t)>& change);
    HeadlessNativeWindows& windows_;
};

}  // namespace wynd::headless
