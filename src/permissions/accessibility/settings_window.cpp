#include "permissions/accessibility/settings_window.hpp"

#include <algorithm>
#include <vector>

#include "shell/app.hpp"

namespace wynd::accessibility {

nlohmann::ordered_json SettingsWindow::to_json() const {
    switch (state) {
        case State::visible: return {{"state", "visible"}, {"bounds", bounds.to_json()}};
        case State::covered: return {{"state", "covered"}};
        case State::closed: break;
    }
    return {{"state", "closed"}};
}

SettingsWindow select_settings_window(std::span<const window_list::Row> rows,
                                      std::span<const std::int64_t> settings_pids) {
    auto is_settings = [&](const window_list::Row& row) {
        return std::ranges::find(settings_pids, row.owner_pid) != settings_pids.end();
    };
    auto shown = [](const window_list::Row& row) { return row.layer == 0 && row.alpha > 0; };
    auto window = std::ranges::find_if(rows, [&](const window_list::Row& row) {
        return is_settings(row) && shown(row) && row.bounds.width >= 300 && row.bounds.height >= 200;
    });
    if (window == rows.end()) return {};
    const auto& frame = window->bounds;
    int covered = 0;
    for (int k = 0; k < 64; ++k) {
        const double x = frame.x + frame.width * ((k % 8) + 0.5) / 8;
        const double y = frame.y + frame.height * ((k / 8) + 0.5) / 8;
        const bool hidden = std::any_of(rows.begin(), window, [&](const window_list::Row& row) {
            const auto& b = row.bounds;
            return shown(row) && !is_settings(row) && x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
        });
        if (hidden) ++covered;
    }
    if (covered >= 10) return {SettingsWindow::State::covered, {}};
    return {SettingsWindow::State::visible, frame};
}

std::expected<SettingsWindow, Error> read_settings_window(const shell::AppHandle& app) {
    std::vector<std::int64_t> pids;
    for (auto pid : app.facilities().processes.processes_of_bundle(std::string(SETTINGS_BUNDLE_ID)))
        if (pid > 0) pids.push_back(pid);
    if (pids.empty()) return SettingsWindow{};
    auto rows = window_list::list(app);
    if (!rows) return std::unexpected(Error{"bounds", rows.error()});
    return select_settings_window(*rows, pids);
}

}  // namespace wynd::accessibility
