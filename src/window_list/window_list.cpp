#include "window_list/window_list.hpp"

#include "shell/app.hpp"

namespace wynd::window_list {

Result<std::vector<Row>> list(const shell::AppHandle& app) {
    auto listed = app.window_list().on_screen();
    if (!listed) return std::unexpected(listed.error());
    std::vector<Row> rows;
    rows.reserve(listed->size());
    for (const auto& w : *listed)
        rows.push_back(Row{.number = w.number,
                           .owner_pid = static_cast<std::uint32_t>(w.owner_pid),
                           .layer = w.layer,
                           .owner_name = w.owner_name,
                           .name = w.name,
                           .bounds = {w.x, w.y, w.width, w.height},
                           .alpha = w.alpha});
    return rows;
}

}  // namespace wynd::window_list
