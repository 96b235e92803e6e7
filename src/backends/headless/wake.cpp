// The headless desktop's wake from sleep and its control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/wake.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {

void HeadlessWake::observe(std::function<void()> listener) {
    if (!listener) return;
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void HeadlessWake::wake() {
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener();
}

std::size_t HeadlessWake::listeners() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

namespace control {
namespace {

std::string wake(HeadlessDesktop& desktop, const Json&) {
    desktop.wake().wake();
    return ok(nullptr);
}

constexpr Operation kWakeOperations[] = {
    {"wake", wake},
};

}  // namespace

std::span<const Operation> wake_operations() { return kWakeOperations; }

}  // namespace control
}  // namespace wynd::headless
