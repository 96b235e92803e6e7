// The headless desktop's native windows and their control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/native_windows.hpp"

#include <algorithm>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"
#include "backends/headless/screens.hpp"

namespace wynd::headless {
namespace {

Status window_gone(std::string_view label) {
    return base::fail("The window " + std::string(label) + " no longer exists.");
}

}  // namespace

HeadlessNativeWindows::HeadlessNativeWindows(HeadlessDesktop& desktop, HeadlessScreens& screens)
    : desktop_(desktop), screens_(screens) {}

void HeadlessNativeWindows::created(const std::string& label, bool transparent) {
    std::lock_guard lock(mutex_);
    NativeWindowRecord record;
    record.attributes.number = next_number_++;
    record.attributes.opaque = !transparent;
    platform::SubView page;
    page.id = next_view_++;
    record.subviews.push_back(page);
    records_.insert_or_assign(label, std::move(record));
}

void HeadlessNativeWindows::closed(const std::string& label) {
    std::lock_guard lock(mutex_);
    if (auto found = records_.find(label); found != records_.end()) records_.erase(found);
}

std::optional<NativeWindowRecord> HeadlessNativeWindows::record(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(label);
    if (found == records_.end()) return std::nullopt;
    return found->second;
}

bool HeadlessNativeWindows::change(std::string_view label, const std::function<void(NativeWindowRecord&)>& fn) {
    return bool(with_record(label, fn));
}

std::uint64_t HeadlessNativeWindows::next_view_id() {
    std::lock_guard lock(mutex_);
    return next_view_++;
}

Status HeadlessNativeWindows::with_record(std::string_view label, const std::function<void(NativeWindowRecord&)>& fn) {
    std::lock_guard lock(mutex_);
    auto found = records_.find(label);
    if (found == records_.end()) return window_gone(label);
    fn(found->second);
    return base::ok();
}

Result<platform::WindowAttributes> HeadlessNativeWindows::attributes(std::string_view label) const {
    auto found = record(label);
    if (!found) return std::unexpected(window_gone(label).error());
    return found->attributes;
}

Status HeadlessNativeWindows::set_level(std::string_view label, std::int64_t level) {
    return with_record(label, [&](NativeWindowRecord& r) { r.attributes.level = level; });
}
Status HeadlessNativeWindows::set_behaviour(std::string_view label, std::uint64_t behaviour) {
    return with_record(label, [&](NativeWindowRecord& r) { r.attributes.behaviour = behaviour; });
}
Status HeadlessNativeWindows::set_movable(std::string_view label, bool movable) {
    return with_record(label, [&](NativeWindowRecord& r) { r.attributes.movable = movable; });
}
Status HeadlessNativeWindows::set_opaque(std::string_view label, bool opaque) {
    return with_record(label, [&](NativeWindowRecord& r) { r.attributes.opaque = opaque; });
}
Status HeadlessNativeWindows::set_shadow(std::string_view label, bool shadow) {
    return with_record(label, [&](NativeWindowRecord& r) { r.attributes.shadow = shadow; });
}
Status HeadlessNativeWindows::set_ignores_mouse(std::string_view label, bool ignores) {
    return with_record(label, [&](NativeWindowRecord& r) {
        r.attributes.ignores_mouse = ignores;
        ++r.ignore_writes;
    });
}

Result<platform::SystemRect> HeadlessNativeWindows::frame(std::string_view label) const {
    if (!record(label)) return std::unexpected(window_gone(label).error());
    auto shell_frame = desktop_.window_frame(label);
    if (!shell_frame) return std::unexpected(shell_frame.error());
    const double top = screens_.primary_top();
    return platform::SystemRect{shell_frame->x, top - shell_frame->y - shell_frame->height, shell_frame->width,
                                shell_frame->height};
}

Status HeadlessNativeWindows::set_frame(std::string_view label, const platform::SystemRect& frame) {
    if (!record(label)) return window_gone(label);
    const double top = screens_.primary_top();
    if (auto set = desktop_.set_window_frame(label, {frame.x, top - frame.y - frame.height, frame.width, frame.height});
        !set)
        return set;
    moved(std::string(label));
    return base::ok();
}

Status HeadlessNativeWindows::user_moves(std::string_view label, const platform::SystemRect& frame) {
    return set_frame(label, frame);
}

Status HeadlessNativeWindows::order_front(std::string_view label) {
    return with_record(label, [](NativeWindowRecord& r) { ++r.front_orders; });
}

Status HeadlessNativeWindows::order_back(std::string_view label) {
    return with_record(label, [](NativeWindowRecord& r) { ++r.back_orders; });
}

void HeadlessNativeWindows::on_moved(std::function<void(const std::string& label)> handler) {
    std::lock_guard lock(mutex_);
    moved_ = std::move(handler);
}

void HeadlessNativeWindows::moved(const std::string& label) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = moved_;
    }
    if (handler) handler(label);
}

Result<platform::WindowPlacement> HeadlessNativeWindows::placement(std::string_view label) const {
    auto found = record(label);
    auto window = desktop_.window(label);
    if (!found || !window) return std::unexpected(window_gone(label).error());
    platform::WindowPlacement placed{window->visible, window->minimized, found->on_active_space, window->focused,
                                     found->unobscured, std::nullopt};
    if (auto rect = frame(label)) {
        const double cx = rect->x + rect->width / 2, cy = rect->y + rect->height / 2;
        for (const auto& screen : screens_.list()) {
            const auto& f = screen.frame;
            if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) {
                placed.screen = screen.number;
                break;
            }
        }
    }
    return placed;
}

Result<std::optional<platform::StandardButtons>> HeadlessNativeWindows::standard_buttons(std::string_view label) const {
    auto found = record(label);
    if (!found) return std::unexpected(window_gone(label).error());
    return found->buttons;
}

Status HeadlessNativeWindows::place_standard_buttons(std::string_view label, const platform::StandardButtons& frames,
                                                     double alpha) {
    return with_record(label, [&](NativeWindowRecord& r) {
        if (!r.buttons) return;
        r.buttons_alpha = alpha;
        if (r.buttons->close && frames.close) r.buttons->close = frames.close;
        if (r.buttons->minimize && frames.minimize) r.buttons->minimize = frames.minimize;
        if (r.buttons->zoom && frames.zoom) r.buttons->zoom = frames.zoom;
    });
}

namespace control {
namespace {

Json rect_json(const std::optional<platform::SystemRect>& rect) {
    if (!rect) return nullptr;
    return Json::array({rect->x, rect->y, rect->width, rect->height});
}

// {"op":"window_placement","window":…, optional "onActiveSpace", "unobscured"
// (booleans) and "buttons": null or {"close","minimize","zoom"} (each
// [x,y,width,height] or null)}: sets what is given, answers the placement
// and the buttons.
std::string window_placement(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    if (!label) return err("window_placement needs \"window\".");
    return after_earlier_actions(desktop, [&] {
        auto& windows = desktop.native_windows();
        const bool changed = windows.change(*label, [&](NativeWindowRecord& r) {
            if (auto v = request.find("onActiveSpace"); v != request.end() && v->is_boolean()) r.on_active_space = *v;
            if (auto v = request.find("unobscured"); v != request.end() && v->is_boolean()) r.unobscured = *v;
            if (auto v = request.find("buttons"); v != request.end()) {
                if (v->is_null()) {
                    r.buttons.reset();
                } else if (v->is_object()) {
                    platform::StandardButtons buttons;
                    if (v->contains("close")) buttons.close = rect_of((*v)["close"]);
                    if (v->contains("minimize")) buttons.minimize = rect_of((*v)["minimize"]);
                    if (v->contains("zoom")) buttons.zoom = rect_of((*v)["zoom"]);
                    r.buttons = buttons;
                }
            }
        });
        if (!changed) return err("The window " + *label + " no longer exists.");
        // Covering a window or moving it to another Space reaches the pane
        // views, as the window server's occlusion notices do.
        if (request.contains("onActiveSpace") || request.contains("unobscured")) desktop.pane_views().windows_changed();
        auto placed = windows.placement(*label);
        if (!placed) return err(placed.error());
        auto found = windows.record(*label);
        Json buttons = nullptr;
        if (found && found->buttons)
            buttons = Json{{"close", rect_json(found->buttons->close)},
                           {"minimize", rect_json(found->buttons->minimize)},
                           {"zoom", rect_json(found->buttons->zoom)},
                           {"alpha", found->buttons_alpha}};
        return ok(Json{{"visible", placed->visible},
                       {"minimized", placed->minimized},
                       {"onActiveSpace", placed->on_active_space},
                       {"key", placed->key},
                       {"unobscured", placed->unobscured},
                       {"screen", placed->screen ? Json(*placed->screen) : Json(nullptr)},
                       {"buttons", std::move(buttons)}});
    });
}

std::string native_window(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    if (!label) return err("native_window needs \"window\".");
    return after_earlier_actions(desktop, [&] {
        auto found = desktop.native_windows().record(*label);
        if (!found) return err("The window " + *label + " no longer exists.");
        const auto& a = found->attributes;
        Json glass = Json::array();
        for (const auto& view : found->subviews) {
            if (!view.effect_view) continue;
            glass.push_back(Json{{"identifier", view.identifier},
                                 {"frame", Json::array({view.frame.x, view.frame.y, view.frame.width, view.frame.height})},
                                 {"cornerRadius", view.corner_radius}});
        }
        return ok(Json{{"number", a.number},       {"level", a.level},         {"behaviour", a.behaviour},
                       {"movable", a.movable},     {"opaque", a.opaque},       {"shadow", a.shadow},
                       {"ignoresMouse", a.ignores_mouse}, {"ignoreWrites", found->ignore_writes},
                       {"glass", std::move(glass)}});
    });
}

std::string user_moves(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto frame = request.find("frame");
    if (!label || frame == request.end() || !frame->is_array() || frame->size() != 4 ||
        !std::all_of(frame->begin(), frame->end(), [](const Json& n) { return n.is_number(); }))
        return err("user_moves needs \"window\" and \"frame\": [x, y, width, height].");
    platform::SystemRect rect{(*frame)[0].get<double>(), (*frame)[1].get<double>(), (*frame)[2].get<double>(),
                              (*frame)[3].get<double>()};
    std::string name = *label;
    auto move = [&desktop, name, rect] { (void)desktop.native_windows().user_moves(name, rect); };
    if (desktop.is_main_thread()) move();
    else desktop.post(std::move(move));
    return after_earlier_actions(desktop, [] { return ok(true); });
}

constexpr Operation kNativeWindowOperations[] = {
    {"native_window", native_window},
    {"user_moves", user_moves},
    {"window_placement", window_placement},
};

}  // namespace

std::span<const Operation> native_window_operations() { return kNativeWindowOperations; }

}  // namespace control
}  // namespace wynd::headless
