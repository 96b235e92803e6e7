// The headless desktop's pointer and its control socket operation (listed in
// control_protocol.cpp).

#include "backends/headless/pointer.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {

Result<platform::PointerState> HeadlessPointer::read() const {
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    return state_;
}

void HeadlessPointer::set(platform::PointerState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

void HeadlessPointer::fail(std::optional<std::string> sentence) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(sentence);
}

namespace control {
namespace {

std::string set_pointer(HeadlessDesktop& desktop, const Json& request) {
    auto x = request.find("x"), y = request.find("y");
    if (x == request.end() || y == request.end() || !x->is_number() || !y->is_number())
        return err("set_pointer needs \"x\" and \"y\" (system space) and may give \"buttons\".");
    platform::PointerState state{x->get<double>(), y->get<double>(), 0};
    if (auto buttons = request.find("buttons"); buttons != request.end() && buttons->is_number_unsigned())
        state.buttons = buttons->get<std::uint64_t>();
    desktop.pointer().set(state);
    return ok(true);
}

constexpr Operation kPointerOperations[] = {
    {"set_pointer", set_pointer},
};

}  // namespace

std::span<const Operation> pointer_operations() { return kPointerOperations; }

}  // namespace control
}  // namespace wynd::headless
