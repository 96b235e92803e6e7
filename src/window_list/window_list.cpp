#include "window_list/window_list.hpp"

#include "shell/app.hpp"

namespace wynd::window_list {

Result<std::vector<Row>> list(const shell::AppHandle& app) {
    auto listed = app.window_list().on_screen();
    if (!listed) return std::unexpected(listed.error());
    std::vector<Row> rows;
    rows.reserve(listed->size());
    for (const auto& w : *listed)
        rows.push_back(Row{w.owner_pid, w.layer, {w.x, w.y, w.width, w.height}, w.alpha, w.number, w.owner_name,
                           w.name});
    return rows;
}

}  // namespace wynd::window_list
