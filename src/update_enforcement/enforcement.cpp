#include "update_enforcement/enforcement.hpp"

#include "shell/app.hpp"

namespace wynd::update_enforcement {

bool is_blocked(const shell::AppHandle& app) {
    const auto* state = app.try_state<Enforcement>();
    return state != nullptr && state->blocked.load(std::memory_order_acquire);
}

}  // namespace wynd::update_enforcement
