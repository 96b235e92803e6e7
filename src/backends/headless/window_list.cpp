// The headless desktop's window list and its control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/window_list.hpp"

#include <unistd.h>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"
#include "backends/headless/privacy.hpp"

namespace wynd::headless {

std::optional<std::vector<platform::WindowEntry>> HeadlessWindowList::on_screen() const {
    // Asked before the list lock: the privacy model has locks of its own.
    const bool names_shown = privacy_.screen_capture_allowed();
    std::lock_guard lock(mutex_);
    ++reads_;
    if (!entries_ || names_shown) return entries_;
    auto entries = *entries_;
    const auto own = std::int64_t(::getpid());
    for (auto& entry : entries) {
        if (!entry.is_object()) continue;
        auto pid = entry.find("ownerPid");
        if (pid != entry.end() && pid->is_number_integer() && pid->get<std::int64_t>() == own) continue;
        entry.erase("name");
    }
    return entries;
}

void HeadlessWindowList::set(const std::vector<platform::ListedWindow>& rows) {
    std::vector<platform::WindowEntry> entries;
    for (const auto& row : rows) entries.push_back(platform::entry_of(row));
    set_entries(std::move(entries));
}

void HeadlessWindowList::set_entries(std::optional<std::vector<platform::WindowEntry>> entries) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
}

std::size_t HeadlessWindowList::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

namespace control {
namespace {

// {"op":"window_list"} answers the entries as listed now (null: no list);
// with "rows":[{"pid","owner","name","layer","bounds":[x,y,w,h],"alpha","number"},…]
// it sets well-formed windows, with "entries":[<any value>,…] the raw
// entries, with "entries":null no list at all.
std::string window_list(HeadlessDesktop& desktop, const Json& request) {
    if (auto entries = request.find("entries"); entries != request.end()) {
        if (entries->is_null()) {
            desktop.window_list().set_entries(std::nullopt);
            return ok(true);
        }
        if (!entries->is_array()) return err("window_list needs \"entries\" as an array or null.");
        std::vector<platform::WindowEntry> listed;
        for (const auto& entry : *entries) listed.push_back(platform::WindowEntry(entry));
        desktop.window_list().set_entries(std::move(listed));
        return ok(true);
    }
    auto rows = request.find("rows");
    if (rows == request.end()) {
        auto listed = desktop.window_list().on_screen();
        if (!listed) return ok(nullptr);
        Json out = Json::array();
        for (const auto& entry : *listed) out.push_back(Json::parse(entry.dump()));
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
    desktop.window_list().set(listed);
    return ok(true);
}

constexpr Operation kWindowListOperations[] = {
    {"window_list", window_list},
};

}  // namespace

std::span<const Operation> window_list_operations() { return kWindowListOperations; }

}  // namespace control
}  // namespace wynd::headless
