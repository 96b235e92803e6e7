// The headless desktop's status area and its control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/status_items.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"
#include "backends/headless/menus.hpp"

namespace wynd::headless {

Status HeadlessStatusItems::create(platform::StatusItemSpec spec) {
    if (spec.id.empty()) return base::fail("A status item needs an id.");
    if (items_.contains(spec.id)) return base::fail("The status item " + spec.id + " exists already.");
    auto id = spec.id;
    items_.emplace(std::move(id), StatusItemState{std::move(spec)});
    return base::ok();
}

bool HeadlessStatusItems::exists(std::string_view id) const { return items_.contains(id); }

StatusItemState* HeadlessStatusItems::item(std::string_view id) {
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : &found->second;
}

Status HeadlessStatusItems::set_menu(std::string_view id, platform::MenuPtr menu) {
    auto* state = item(id);
    if (!state) return base::fail("The status item " + std::string(id) + " does not exist.");
    state->spec.menu = std::move(menu);
    return base::ok();
}

Status HeadlessStatusItems::set_left_click_menu(std::string_view id, bool opens) {
    auto* state = item(id);
    if (!state) return base::fail("The status item " + std::string(id) + " does not exist.");
    state->spec.left_click_menu = opens;
    return base::ok();
}

std::optional<platform::StatusItemPlace> HeadlessStatusItems::place(std::string_view id) const {
    auto found = items_.find(id);
    if (found == items_.end() || found->second.hidden || !found->second.frame) return std::nullopt;
    return platform::StatusItemPlace{*found->second.frame, found->second.screen, found->second.unoccluded};
}

Status HeadlessStatusItems::event(std::string_view id, platform::TrayEvent event) {
    auto* state = item(id);
    if (!state) return base::fail("The status item " + std::string(id) + " does not exist.");
    if (state->frame) event.rect = *state->frame;
    if (auto handler = state->spec.on_event) handler(event);
    return base::ok();
}

void HeadlessStatusItems::remove(std::string_view id) {
    if (auto found = items_.find(id); found != items_.end()) items_.erase(found);
}

void HeadlessStatusItems::place_changed() {
    if (auto handler = place_handler_) handler();
}

namespace control {
namespace {

std::optional<platform::SystemRect> rect_from(const Json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const auto& n : value)
        if (!n.is_number()) return std::nullopt;
    return platform::SystemRect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                                value[3].get<double>()};
}

std::string status_items(HeadlessDesktop& desktop, const Json&) {
    return on_main(desktop, [&desktop] {
        auto list = Json::array();
        for (const auto& [id, state] : desktop.status_items().items()) {
            const auto& icon = state.spec.icon;
            Json entry{{"id", id},
                       {"tooltip", state.spec.tooltip},
                       {"icon", Json::array({icon.width, icon.height, icon.rgba.size(), icon.is_template})},
                       {"leftClickMenu", state.spec.left_click_menu}};
            entry["menu"] = state.spec.menu ? HeadlessMenus::to_json(*state.spec.menu) : Json(nullptr);
            entry["frame"] = state.frame ? Json::array({state.frame->x, state.frame->y, state.frame->width,
                                                        state.frame->height})
                                         : Json(nullptr);
            entry["screen"] = state.screen ? Json(*state.screen) : Json(nullptr);
            entry["hidden"] = state.hidden;
            entry["unoccluded"] = state.unoccluded;
            list.push_back(std::move(entry));
        }
        return ok(std::move(list));
    });
}

std::string status_item(HeadlessDesktop& desktop, const Json& request) {
    auto id = text(request, "id");
    if (!id) return err("status_item needs \"id\".");
    return on_main(desktop, [&desktop, id = *id, request] {
        auto* state = desktop.status_items().item(id);
        if (!state) return err("The status item " + id + " does not exist.");
        if (auto found = request.find("frame"); found != request.end()) {
            if (found->is_null()) state->frame.reset();
            else if (auto rect = rect_from(*found)) state->frame = *rect;
            else return err("\"frame\" must be [x, y, width, height] or null.");
        }
        if (auto found = request.find("screen"); found != request.end()) {
            if (found->is_null()) state->screen.reset();
            else if (found->is_number_unsigned()) state->screen = found->get<std::uint32_t>();
            else return err("\"screen\" must be a screen number or null.");
        }
        if (auto found = request.find("hidden"); found != request.end() && found->is_boolean())
            state->hidden = found->get<bool>();
        if (auto found = request.find("unoccluded"); found != request.end() && found->is_boolean())
            state->unoccluded = found->get<bool>();
        desktop.status_items().place_changed();
        return ok(true);
    });
}

std::string status_click(HeadlessDesktop& desktop, const Json& request) {
    auto id = text(request, "id");
    if (!id) return err("status_click needs \"id\".");
    platform::TrayEvent event;
    const auto button = text(request, "button").value_or("left");
    if (button == "left") event.button = platform::TrayButton::left;
    else if (button == "right") event.button = platform::TrayButton::right;
    else if (button == "middle") event.button = platform::TrayButton::middle;
    else return err("\"button\" must be left, right or middle.");
    const auto kind = text(request, "kind").value_or("click");
    if (kind == "click") event.kind = platform::TrayEvent::Kind::click;
    else if (kind == "double_click") event.kind = platform::TrayEvent::Kind::double_click;
    else if (kind == "enter") event.kind = platform::TrayEvent::Kind::enter;
    else if (kind == "move") event.kind = platform::TrayEvent::Kind::move;
    else if (kind == "leave") event.kind = platform::TrayEvent::Kind::leave;
    else return err("\"kind\" must be click, double_click, enter, move or leave.");
    if (auto found = request.find("released"); found != request.end() && found->is_boolean())
        event.released = found->get<bool>();
    return on_main(desktop, [&desktop, id = *id, event] {
        auto done = desktop.status_items().event(id, event);
        return done ? ok(true) : err(done.error());
    });
}

constexpr Operation kStatusItemOperations[] = {
    {"status_items", status_items},
    {"status_item", status_item},
    {"status_click", status_click},
};

}  // namespace

std::span<const Operation> status_item_operations() { return kStatusItemOperations; }

}  // namespace control
}  // namespace wynd::headless
