#include "main/dispatch/update_gate.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "main/dispatch/raw_commands.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd {
namespace {

constexpr std::array<std::string_view, 8> kPassing = {
    "menu_quit",          "check_update",         "install_update",        "download_update",
    "read_update_state",  "quit_required_update", "retry_required_update", "open_update_installer",
};

}  // namespace

bool passes_while_update_required(std::string_view command) {
    return std::find(kPassing.begin(), kPassing.end(), command) != kPassing.end();
}

bool update_required_gate(const shell::AppHandle& app, shell::Invoke& call) {
    if (update_enforcement::is_blocked(app) && !passes_while_update_required(call.request.command)) {
        call.responder.err(std::string(UPDATE_REQUIRED_TEXT));
        return true;
    }
    return raw_commands(app, call);
}

void AppBinding::bind(const shell::AppHandle& app) {
    std::lock_guard lock(mutex_);
    core_ = app.core();
}

std::optional<shell::AppHandle> AppBinding::get() const {
    std::shared_ptr<shell::AppCore> core;
    {
        std::lock_guard lock(mutex_);
        core = core_.lock();
    }
    if (!core) return std::nullopt;
    return shell::AppHandle(std::move(core));
}

shell::InvokeHandler commands(std::shared_ptr<AppBinding> binding) {
    return [binding = std::move(binding)](shell::Invoke& call) {
        auto app = binding->get();
        if (!app) return false;
        return update_required_gate(*app, call);
    };
}

}  // namespace wynd
