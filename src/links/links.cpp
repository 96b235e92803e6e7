#include "links/links.hpp"

#include "release_channel/channels.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"
#include "update_enforcement/services.hpp"

namespace wynd::links {

void opened(const shell::AppHandle& app, const std::vector<std::string>& urls) {
    if (update_enforcement::is_blocked(app)) {
        (void)update_enforcement::show_recovery(app);
        return;
    }
    auto* links = app.try_state<Links>();
    if (links == nullptr) return;
    for (const auto& url : urls) {
        const auto colon = url.find(':');
        if (colon == std::string::npos || !release_channel::accepts_scheme(std::string_view(url).substr(0, colon))) continue;
        if (auto last = links->last.lock()) **last = Opened{url, std::chrono::steady_clock::now()};
    }
}

}  // namespace wynd::links
