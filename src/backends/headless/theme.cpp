// The headless desktop's theme and its control socket operation (listed in
// control_protocol.cpp).

#include "backends/headless/theme.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {
namespace {

bool dark_of(platform::ThemeChoice choice, bool system_dark) {
    return choice == platform::ThemeChoice::dark || (choice == platform::ThemeChoice::system && system_dark);
}

}  // namespace

void HeadlessTheme::choose(platform::ThemeChoice choice) {
    bool was;
    {
        std::lock_guard lock(mutex_);
        was = dark_of(choice_, system_dark_);
        choice_ = choice;
    }
    changed(was);
}

bool HeadlessTheme::dark() const {
    std::lock_guard lock(mutex_);
    return dark_of(choice_, system_dark_);
}

void HeadlessTheme::on_change(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void HeadlessTheme::set_system_dark(bool dark) {
    bool was;
    {
        std::lock_guard lock(mutex_);
        was = dark_of(choice_, system_dark_);
        system_dark_ = dark;
    }
    changed(was);
}

platform::ThemeChoice HeadlessTheme::choice() const {
    std::lock_guard lock(mutex_);
    return choice_;
}

void HeadlessTheme::changed(bool was_dark) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (dark_of(choice_, system_dark_) == was_dark) return;
        handler = handler_;
    }
    if (handler) desktop_.post(std::move(handler));
}

namespace control {
namespace {

std::string theme(HeadlessDesktop& desktop, const Json& request) {
    if (auto dark = request.find("systemDark"); dark != request.end()) {
        if (!dark->is_boolean()) return err("theme needs \"systemDark\" as a boolean.");
        desktop.theme().set_system_dark(dark->get<bool>());
    }
    return after_earlier_actions(desktop, [&] {
        static const char* names[] = {"light", "dark", "system"};
        return ok(Json{{"choice", names[int(desktop.theme().choice())]}, {"dark", desktop.theme().dark()}});
    });
}

constexpr Operation kThemeOperations[] = {
    {"theme", theme},
};

}  // namespace

std::span<const Operation> theme_operations() { return kThemeOperations; }

}  // namespace control
}  // namespace wynd::headless
