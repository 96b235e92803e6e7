#include "backends/headless/dock.hpp"

#include "exchange/annotate/png.hpp"

namespace wynd::headless {

base::Status HeadlessDock::set_icon(std::optional<std::span<const std::uint8_t>> png) {
    if (png && !annotate::decode_png(*png)) return base::fail("The picture does not decode.");
    std::lock_guard lock(mutex_);
    if (png) icon_.emplace(png->begin(), png->end());
    else icon_.reset();
    ++icon_sets_;
    return base::ok();
}

base::Status HeadlessDock::set_badge(const std::optional<std::string>& label) {
    std::lock_guard lock(mutex_);
    badge_ = label;
    return base::ok();
}

std::optional<std::vector<std::uint8_t>> HeadlessDock::icon() const {
    std::lock_guard lock(mutex_);
    return icon_;
}

std::optional<std::string> HeadlessDock::badge() const {
    std::lock_guard lock(mutex_);
    return badge_;
}

std::size_t HeadlessDock::icon_sets() const {
    std::lock_guard lock(mutex_);
    return icon_sets_;
}

}  // namespace wynd::headless
