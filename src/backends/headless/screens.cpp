// The headless desktop's screens and their control socket operations (listed
// in control_protocol.cpp).

#include "backends/headless/screens.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {

std::vector<platform::Screen> HeadlessScreens::list() const {
    std::lock_guard lock(mutex_);
    return screens_;
}

void HeadlessScreens::on_change(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void HeadlessScreens::set(std::vector<platform::Screen> screens) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        screens_ = std::move(screens);
        handler = handler_;
    }
    if (handler) handler();
}

double HeadlessScreens::primary_top() const {
    std::lock_guard lock(mutex_);
    if (screens_.empty()) return 0;
    return screens_.front().frame.y + screens_.front().frame.height;
}

namespace control {
namespace {

Json rect_json(const platform::SystemRect& r) { return Json::array({r.x, r.y, r.width, r.height}); }

std::string screens(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        Json list = Json::array();
        for (const auto& s : desktop.screens().list()) {
            list.push_back(Json{{"number", s.number ? Json(*s.number) : Json(nullptr)},
                                {"frame", rect_json(s.frame)},
                                {"visibleFrame", rect_json(s.visible_frame)},
                                {"scale", s.scale},
                                {"mm", Json::array({s.width_mm, s.height_mm})},
                                {"builtIn", s.built_in}});
        }
        return ok(std::move(list));
    });
}

std::string set_screens(HeadlessDesktop& desktop, const Json& request) {
    auto found = request.find("screens");
    if (found == request.end() || !found->is_array()) return err("set_screens needs \"screens\": a list.");
    std::vector<platform::Screen> list;
    for (const auto& item : *found) {
        platform::Screen screen;
        auto frame = item.is_object() && item.contains("frame") ? rect_of(item["frame"]) : std::nullopt;
        if (!frame) return err("A screen needs \"frame\": [x, y, width, height].");
        screen.frame = *frame;
        screen.visible_frame = *frame;
        if (item.contains("visibleFrame")) {
            auto visible = rect_of(item["visibleFrame"]);
            if (!visible) return err("A screen's \"visibleFrame\" must be [x, y, width, height].");
            screen.visible_frame = *visible;
        }
        if (auto number = item.find("number"); number != item.end() && number->is_number_unsigned())
            screen.number = number->get<std::uint32_t>();
        if (auto scale = item.find("scale"); scale != item.end() && scale->is_number()) screen.scale = scale->get<double>();
        list.push_back(screen);
    }
    // On the main thread (a test calling in) at once, else in turn.
    auto change = [&desktop, list = std::move(list)]() mutable {
        desktop.screens().set(std::move(list));
        desktop.status_items().place_changed();
    };
    if (desktop.is_main_thread()) change();
    else desktop.post(std::move(change));
    return after_earlier_actions(desktop, [] { return ok(true); });
}

constexpr Operation kScreenOperations[] = {
    {"screens", screens},
    {"set_screens", set_screens},
};

}  // namespace

std::span<const Operation> screen_operations() { return kScreenOperations; }

}  // namespace control
}  // namespace wynd::headless
