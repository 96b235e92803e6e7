#include "integration/support/proxy_runtime.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace wynd::testing {

int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    ::close(fd);  // bound, never listened: connecting is refused
    return port;
}

Status RecordingSink::send_json(const nlohmann::ordered_json& message) {
    std::lock_guard lock(mutex_);
    if (closed_) return base::fail("The page closed the channel.");
    messages_.emplace_back(message);
    auto type = message.value("type", "");
    if (type == "end" || type == "error") finished_ = true;
    changed_.notify_all();
    return base::ok();
}

Status RecordingSink::send_bytes(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    if (closed_) return base::fail("The page closed the channel.");
    messages_.emplace_back(std::string(chunk));
    received_ += chunk.size();
    ++chunks_;
    if (hold_) {
        pending_ += chunk.size();
        max_pending_ = std::max(max_pending_, pending_);
    }
    changed_.notify_all();
    return base::ok();
}

std::uint64_t RecordingSink::pending_bytes() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void RecordingSink::when_below(std::uint64_t limit, std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        if (pending_ >= limit && !closed_) {
            wakers_.emplace_back(limit, std::move(wake));
            return;
        }
    }
    wake();
}

void RecordingSink::take_all() {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        pending_ = 0;
        for (auto& [limit, w] : wakers_) wake.push_back(std::move(w));
        wakers_.clear();
    }
    for (auto& w : wake) w();
}

void RecordingSink::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool RecordingSink::wait_finished(int seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished_; });
}

bool RecordingSink::wait_bytes(std::uint64_t n, int seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return received_ >= n; });
}

std::vector<RecordingSink::Message> RecordingSink::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<nlohmann::ordered_json> RecordingSink::json_messages() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& message : messages())
        if (auto* json = std::get_if<nlohmann::ordered_json>(&message)) out.push_back(*json);
    return out;
}

std::string RecordingSink::body() const {
    std::string out;
    for (const auto& message : messages())
        if (auto* bytes = std::get_if<std::string>(&message)) out += *bytes;
    return out;
}

std::uint64_t RecordingSink::chunk_count() const {
    std::lock_guard lock(mutex_);
    return chunks_;
}

std::uint64_t RecordingSink::max_pending() const {
    std::lock_guard lock(mutex_);
    return max_pending_;
}

}  // namespace wynd::testing
