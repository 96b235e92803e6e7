#include "runtime/runtime_proxy/proxy.hpp"

#include <vector>

#include "shell/app.hpp"

namespace wynd::runtime_proxy {

void Proxy::abort_matching(const std::optional<std::string>& label) {
    std::vector<std::shared_ptr<FetchTask>> tasks;
    if (auto table = fetches.lock()) {
        for (auto it = (*table)->begin(); it != (*table)->end();) {
            if (label && it->second.label != *label) {
                ++it;
                continue;
            }
            tasks.push_back(std::move(it->second.task));
            it = (*table)->erase(it);
        }
    }
    for (auto& task : tasks) {
        if (task) task->abort();
    }
    // Dropped after the file table's lock is released: a cancel answers its
    // request, which removes nothing more from the table but must not wait
    // on it.
    std::vector<CancelSender> cancels;
    if (auto table = files.lock()) {
        for (auto it = (*table)->begin(); it != (*table)->end();) {
            if (label && it->second.label != *label) {
                ++it;
                continue;
            }
            cancels.push_back(std::move(it->second.cancel));
            it = (*table)->erase(it);
        }
    }
    cancels.clear();
}

void Proxy::forget(std::uint64_t id) {
    if (auto table = fetches.lock()) (*table)->erase(id);
}

void Proxy::forget_file(std::uint64_t id) {
    CancelSender dropped;
    if (auto table = files.lock()) {
        auto it = (*table)->find(id);
        if (it == (*table)->end()) return;
        dropped = std::move(it->second.cancel);
        (*table)->erase(it);
    }
}

Status install(const shell::AppHandle& app) {
    auto client = HttpClient::create();
    if (!client) return std::unexpected(client.error());
    app.manage_shared<Proxy>(std::make_shared<Proxy>(std::move(*client)));
    return base::ok();
}

void abort_webview(const shell::AppHandle& app, const std::string& label) {
    if (auto* proxy = app.try_state<Proxy>()) proxy->abort_matching(label);
}

void abort_all(const shell::AppHandle& app) {
    if (auto* proxy = app.try_state<Proxy>()) proxy->abort_matching(std::nullopt);
}

void forget(const shell::AppHandle& app, std::uint64_t id) {
    if (auto* proxy = app.try_state<Proxy>()) proxy->forget(id);
}

}  // namespace wynd::runtime_proxy
