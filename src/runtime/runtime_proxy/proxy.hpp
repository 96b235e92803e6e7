// The bridge's HTTP side as one managed application state: the shared HTTP
// client, the request-id counter shared by page fetches and file requests,
// and the in-flight tables of both.
//
// The fetch table and the file table have one lock each; each is held only
// for a lookup, an insert or a removal, and never together with the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "runtime/runtime_proxy/http_client.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::runtime_proxy {

// Stops one running page fetch. Implemented by the fetch relay.
class FetchTask {
public:
    virtual ~FetchTask() = default;
    virtual void abort() = 0;
};

// The sending end of a file request's cancel signal: dropping it cancels the
// request (unless it has already been answered).
class CancelSender {
public:
    CancelSender() = default;
    explicit CancelSender(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    CancelSender(CancelSender&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    CancelSender& operator=(CancelSender&& other) noexcept {
        if (this != &other) {
            fire();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    CancelSender(const CancelSender&) = delete;
    CancelSender& operator=(const CancelSender&) = delete;
    ~CancelSender() { fire(); }

private:
    void fire() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    std::function<void()> cancel_;
};

struct FetchEntry {
    std::string label;
    std::shared_ptr<FetchTask> task;
};

struct FileEntry {
    std::string label;
    CancelSender cancel;
};

class Proxy : public std::enable_shared_from_this<Proxy> {
public:
    explicit Proxy(std::shared_ptr<HttpClient> client) : client(std::move(client)) {}

    // The id of a new request: never 0, never reused.
    std::uint64_t take_id() { return next_id.fetch_add(1, std::memory_order_relaxed); }

    // Removes every fetch and file request of `label` (all when nullopt).
    // Fetches are aborted; file requests are cancelled by dropping their
    // senders, after the file table's lock is released.
    void abort_matching(const std::optional<std::string>& label);

    // Removes a finished fetch without aborting it.
    void forget(std::uint64_t id);

    // Removes a file request from the table (its sender dropped outside the lock).
    void forget_file(std::uint64_t id);

    std::shared_ptr<HttpClient> client;
    std::atomic<std::uint64_t> next_id{1};
    base::Guarded<std::unordered_map<std::uint64_t, FetchEntry>> fetches;
    base::Guarded<std::unordered_map<std::uint64_t, FileEntry>> files;
};

// Builds the HTTP client and registers the Proxy state. Fails with the
// client builder's error text.
Status install(const shell::AppHandle& app);

// The page-load hook and the window-destroyed handler: every fetch and file
// request of that web view ends.
void abort_webview(const shell::AppHandle& app, const std::string& label);
// Every fetch and file request ends.
void abort_all(const shell::AppHandle& app);
// A relay that ended removes its entry.
void forget(const shell::AppHandle& app, std::uint64_t id);

}  // namespace wynd::runtime_proxy
