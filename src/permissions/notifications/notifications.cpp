#include "permissions/notifications/notifications.hpp"

#include <boost/url/parse.hpp>

#include "interface/links/links.hpp"
#include "platform/notification_center.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"

namespace wynd::notifications {
namespace {

// Runs `work` on the locked registry. A callback that throws inside it
// poisons the lock on the way out (the registry is broken from then on);
// the exception ends here so it never reaches the caller's thread loop.
template <class F>
void with_registry(Registry& registry, F&& work) {
    try {
        auto table = registry.lock();
        if (!table) return;
        work(**table);
    } catch (...) {
    }
}

}  // namespace

void offer(Consumer& consumer, Taken taken) {
    if (consumer.callback && consumer.callback(taken)) return;
    if (consumer.held.size() >= HELD_LIMIT) consumer.held.pop_front();
    consumer.held.push_back(std::move(taken));
}

Handle Notifications::register_consumer(const std::string& name, Callback callback) {
    with_registry(*registry_, [&](auto& table) { table[name].callback = std::move(callback); });
    Handle handle(name, registry_);
    handle.flush();
    return handle;
}

std::vector<Taken> Notifications::held(const std::string& name) const {
    std::vector<Taken> out;
    with_registry(*registry_, [&](auto& table) {
        if (auto found = table.find(name); found != table.end()) out.assign(found->second.held.begin(), found->second.held.end());
    });
    return out;
}

void Handle::flush() const {
    with_registry(*registry_, [&](auto& table) {
        auto found = table.find(name_);
        if (found == table.end()) return;
        auto& consumer = found->second;
        auto taken = std::move(consumer.held);
        consumer.held.clear();
        for (auto& one : taken) offer(consumer, std::move(one));
    });
}

void responded(const shell::AppHandle& app, std::string_view action, const std::string& consumer, Taken taken) {
    if (action == "open" || action == wynd::platform::DEFAULT_ACTION) {
        if (taken.url) {
            if (auto parsed = boost::urls::parse_uri(*taken.url)) {
                links::opened(app, {*taken.url});
                return;
            }
        }
        activate_app(app);
        return;
    }
    if (action != "read") return;
    auto* notifications = app.try_state<Notifications>();
    if (!notifications) return;
    with_registry(*notifications->registry(), [&](auto& table) { offer(table[consumer], std::move(taken)); });
}

namespace responses {
void install(const shell::AppHandle& app) {
    auto handle = app.state<Notifications>().register_consumer("responses", [](const Taken&) { return true; });
    app.manage<Responses>(Responses{std::move(handle)});
}
}  // namespace responses

}  // namespace wynd::notifications
