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

namespace {

class HeadlessPointerSampler final : public platform::PointerSampler {
public:
    explicit HeadlessPointerSampler(const HeadlessPointer& pointer) : pointer_(pointer) {}
    Result<platform::PointerState> read() override { return pointer_.read(); }

private:
    const HeadlessPointer& pointer_;
};

}  // namespace

Result<std::unique_ptr<platform::PointerSampler>> HeadlessPointer::open_sampler() {
    std::lock_guard lock(mutex_);
    if (sampler_failure_) return base::fail(*sampler_failure_);
    return std::make_unique<HeadlessPointerSampler>(*this);
}

void HeadlessPointer::fail_sampler(std::optional<std::string> sentence) {
    std::lock_guard lock(mutex_);
    sampler_failure_ = std::move(sentence);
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
