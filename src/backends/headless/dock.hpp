#pragma once
// The headless desktop's Dock: the icon and badge as state a test reads. An
// icon is decoded as the real desktop would, so bytes that only look like a
// PNG are refused.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dock.hpp"

namespace wynd::headless {

class HeadlessDock final : public platform::Dock {
public:
    base::Status set_icon(std::optional<std::span<const std::uint8_t>> png) override;
    base::Status set_badge(const std::optional<std::string>& label) override;

    // What the tile shows now (any thread): the custom icon's bytes (none:
    // the application's own), the badge, and how many times an icon was set.
    std::optional<std::vector<std::uint8_t>> icon() const;
    std::optional<std::string> badge() const;
    std::size_t icon_sets() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<std::uint8_t>> icon_;
    std::optional<std::string> badge_;
    std::size_t icon_sets_ = 0;
};

}  // namespace wynd::headless
