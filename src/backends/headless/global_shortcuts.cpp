// The headless desktop's global shortcuts and their control socket
// operations (listed in control_protocol.cpp).

#include "backends/headless/global_shortcuts.hpp"

#include <algorithm>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

Status HeadlessGlobalShortcuts::register_hot_key(const platform::HotKey& key) {
    std::lock_guard lock(mutex_);
    const auto name = platform::accelerator_text(key);
    if (std::ranges::find(registered_, key) != registered_.end())
        return base::fail("The hot key " + name + " is already registered.");
    if (std::ranges::find(taken_, key) != taken_.end())
        return base::fail("Another application holds the hot key " + name + ".");
    registered_.push_back(key);
    return base::ok();
}

Status HeadlessGlobalShortcuts::unregister_hot_key(const platform::HotKey& key) {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find(registered_, key);
    if (found == registered_.end())
        return base::fail("The hot key " + platform::accelerator_text(key) + " is not registered.");
    registered_.erase(found);
    return base::ok();
}

void HeadlessGlobalShortcuts::on_event(std::function<void(const platform::HotKey&, bool)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<platform::HotKey> HeadlessGlobalShortcuts::registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

void HeadlessGlobalShortcuts::set_taken(const platform::HotKey& key, bool taken) {
    std::lock_guard lock(mutex_);
    std::erase(taken_, key);
    if (taken) taken_.push_back(key);
}

bool HeadlessGlobalShortcuts::press(const platform::HotKey& key, bool pressed) {
    std::function<void(const platform::HotKey&, bool)> handler;
    {
        std::lock_guard lock(mutex_);
        if (std::ranges::find(registered_, key) == registered_.end()) return false;
        handler = handler_;
    }
    if (!handler) return false;
    handler(key, pressed);
    return true;
}

namespace control {
namespace {

std::string hot_keys(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&desktop] {
        auto list = Json::array();
        for (const auto& key : desktop.global_shortcuts().registered()) list.push_back(platform::accelerator_text(key));
        return ok(std::move(list));
    });
}

std::string hot_key(HeadlessDesktop& desktop, const Json& request) {
    auto accelerator = text(request, "accelerator");
    auto key = accelerator ? platform::parse_accelerator(*accelerator) : std::nullopt;
    if (!key) return err("hot_key needs \"accelerator\": a key combination.");
    bool pressed = true;
    if (auto found = request.find("pressed"); found != request.end() && found->is_boolean()) pressed = found->get<bool>();
    return on_main(desktop, [&desktop, key = *key, pressed] { return ok(desktop.global_shortcuts().press(key, pressed)); });
}

std::string hot_key_taken(HeadlessDesktop& desktop, const Json& request) {
    auto accelerator = text(request, "accelerator");
    auto key = accelerator ? platform::parse_accelerator(*accelerator) : std::nullopt;
    if (!key) return err("hot_key_taken needs \"accelerator\": a key combination.");
    bool taken = true;
    if (auto found = request.find("taken"); found != request.end() && found->is_boolean()) taken = found->get<bool>();
    desktop.global_shortcuts().set_taken(*key, taken);
    return ok(true);
}

constexpr Operation kGlobalShortcutOperations[] = {
    {"hot_keys", hot_keys},
    {"hot_key", hot_key},
    {"hot_key_taken", hot_key_taken},
};

}  // namespace

std::span<const Operation> global_shortcut_operations() { return kGlobalShortcutOperations; }

}  // namespace control
}  // namespace wynd::headless
