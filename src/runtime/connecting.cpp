#include "runtime/connecting.hpp"

#include "runtime/desktop.hpp"

namespace wynd::network {

std::string_view name_of(RuntimeNetwork state) {
    switch (state) {
        case RuntimeNetwork::online: return "online";
        case RuntimeNetwork::offline: return "offline";
        case RuntimeNetwork::no_internet: return "no_internet";
    }
    return "offline";
}

std::string line(RuntimeNetwork state) {
    return "{\"state\":\"" + std::string(name_of(state)) + "\",\"type\":\"network\"}";
}

base::Guarded<std::optional<RuntimeNetwork>>& RUNTIME_NETWORK() {
    static base::Guarded<std::optional<RuntimeNetwork>> state;
    return state;
}

void connecting(const std::function<void(const std::optional<std::string>& last_line)>& step) {
    auto held = RUNTIME_NETWORK().lock();
    std::optional<std::string> last;
    if (held && **held) last = line(***held);
    step(last);
}

void tell_runtime(const shell::AppHandle& app, RuntimeNetwork state) {
    auto held = RUNTIME_NETWORK().lock();
    if (!held || **held == state) return;
    **held = state;
    send_host_line(app, line(state));
}

}  // namespace wynd::network
