// The headless desktop's window list and its control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/window_list.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

Result<std::vector<platform::ListedWindow>> HeadlessWindowList::on_screen() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

void HeadlessWindowList::set(std::vector<platform::ListedWindow> rows) {
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
}

namespace control {
namespace {

// {"op":"window_list","rows":[{"pid","owner","name","layer","bounds":[x,y,w,h],
// "alpha","number"},…]} sets the list (front to back); without "rows" it
// answers the list.
std::string window_list(HeadlessDesktop& desktop, const Json& request) {
    auto rows = request.find("rows");
    if (rows == request.end()) {
        Json out = Json::array();
        for (const auto& w : desktop.window_list().on_screen().value_or(std::vector<platform::ListedWindow>{}))
            out.push_back(Json{{"pid", w.owner_pid},
                               {"owner", w.owner_name},
                               {"name", w.name},
                               {"layer", w.layer},
                               {"bounds", Json::array({w.x, w.y, w.width, w.height})},
                               {"alpha", w.alpha},
                               {"number", w.number}});
        return ok(std::move(out));
    }
    if (!rows->is_array()) return err("window_list needs \"rows\" as an array.");
    std::vector<platform::ListedWindow> listed;
    for (const auto& row : *rows) {
        auto bounds = row.find("bounds");
        if (!row.is_object() || bounds == row.end() || !bounds->is_array() || bounds->size() != 4)
            return err("Each window_list row needs \"bounds\": [x, y, width, height].");
        platform::ListedWindow w;
        try {
            w.owner_pid = row.value("pid", std::int64_t(0));
            w.owner_name = row.value("owner", std::string());
            w.name = row.value("name", std::string());
            w.layer = row.value("layer", std::int64_t(0));
            w.alpha = row.value("alpha", 1.0);
            w.number = row.value("number", std::uint32_t(0));
            w.x = (*bounds)[0].get<double>();
            w.y = (*bounds)[1].get<double>();
            w.width = (*bounds)[2].get<double>();
            w.height = (*bounds)[3].get<double>();
        } catch (const Json::exception&) {
            return err("A window_list row has a field of the wrong type.");
        }
        listed.push_back(std::move(w));
    }
    desktop.window_list().set(std::move(listed));
    return ok(true);
}

constexpr Operation kWindowListOperations[] = {
    {"window_list", window_list},
};

}  // namespace

std::span<const Operation> window_list_operations() { return kWindowListOperations; }

}  // namespace control
}  // namespace wynd::headless
