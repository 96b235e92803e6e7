#include "overlay/displays/registry.hpp"

#include <algorithm>

namespace wynd::displays::registry {
namespace {

bool same_numbers(const islands::geometry::Bounds& a, const islands::geometry::Bounds& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool differs(const std::vector<Display>& a, const std::vector<Display>& b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) return true;
        if (!same_numbers(a[i].bounds, b[i].bounds) || !same_numbers(a[i].visible_bounds, b[i].visible_bounds))
            return true;
    }
    return false;
}

bool listed(const std::vector<Display>& displays, const std::string& id) {
    return std::any_of(displays.begin(), displays.end(), [&](const Display& d) { return d.id == id; });
}

}  // namespace

Result<RenderFrameKind> read_kind(const Json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "overlay") return RenderFrameKind::overlay;
        if (text == "window") return RenderFrameKind::window;
    }
    return base::fail("The frame kind must be \"overlay\" or \"window\".");
}

void to_json(Json& json, const RenderFrameIdentity& identity) {
    json = Json::object();
    json["frameLabel"] = identity.frame_label;
    json["displayId"] = identity.display_id;
    json["isLeader"] = identity.is_leader;
    json["revision"] = identity.revision;
    json["kind"] = identity.kind == RenderFrameKind::overlay ? "overlay" : "window";
}

RenderFrameIdentity window_identity() { return {"window", "", 0, false, RenderFrameKind::window}; }

Registry Registry::next(std::vector<Display> new_displays, std::optional<std::string> new_overlay) const {
    const bool changed = differs(displays, new_displays) || overlay != new_overlay;
    return Registry{std::move(new_displays), std::move(new_overlay), changed ? revision + 1 : revision};
}

Registry Registry::update(std::vector<Display> new_displays) const {
    std::optional<std::string> kept;
    if (overlay && listed(new_displays, *overlay)) kept = overlay;
    else if (!new_displays.empty()) kept = new_displays.front().id;
    return next(std::move(new_displays), std::move(kept));
}

std::optional<Registry> Registry::move_to(const std::string& id) const {
    if (!listed(displays, id)) return std::nullopt;
    return next(displays, id);
}

const Display* Registry::overlay_display() const {
    if (!overlay) return nullptr;
    auto found = std::find_if(displays.begin(), displays.end(), [&](const Display& d) { return d.id == *overlay; });
    return found == displays.end() ? nullptr : &*found;
}

std::optional<RenderFrameIdentity> Registry::identity() const {
    const Display* display = overlay_display();
    if (display == nullptr) return std::nullopt;
    return RenderFrameIdentity{"overlay", display->id, revision, true, RenderFrameKind::overlay};
}

}  // namespace wynd::displays::registry
