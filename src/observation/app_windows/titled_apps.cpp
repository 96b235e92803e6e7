#include "observation/app_windows/titled_apps.hpp"

#include "observation/app_windows/observed.hpp"

namespace wynd::app_windows {

void filter_titles(std::vector<ObservedWindow>& windows) {
    if (windows.empty()) return;
    with_titled_apps([&](const std::optional<TitledApps>& filter) {
        if (!filter) return;
        for (auto& window : windows)
            if (!filter->keeps(window.app.bundle_id)) window.title.reset();
    });
}

}  // namespace wynd::app_windows
