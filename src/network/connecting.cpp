#include "network/connecting.hpp"

#include <mutex>

namespace wynd::network {

namespace {
std::mutex runtime_network_lock;
std::optional<std::string> last_sent;
}  // namespace

void connecting(const std::function<void(const std::optional<std::string>& last_line)>& step) {
    std::lock_guard lock(runtime_network_lock);
    step(last_sent);
}

void send_state(std::string line, const std::function<void(const std::string& line)>& send) {
    std::lock_guard lock(runtime_network_lock);
    last_sent = std::move(line);
    send(*last_sent);
}

}  // namespace wynd::network
