#pragma once
// Notification consumers by name: each posts through its handle, and the
// user's "Mark read" responses come back to the consumer named in the
// notification. A response its consumer cannot take yet waits, at most 16
// per consumer, oldest dropped first, until the consumer registers again or
// flushes.
//
// One mutex guards the registry and is held while a consumer's callback
// runs, so a callback must never call back into the registry. A callback
// that throws while it is held breaks the registry for good: registering
// then installs no callback, flushing does nothing and responses are
// dropped.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "runtime/notification.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::notifications {

inline constexpr std::size_t HELD_LIMIT = 16;

// Answers true when it dealt with the response; false keeps it held. Any
// thread.
using Callback = std::function<bool(const Taken&)>;

struct Consumer {
    Callback callback;
    std::deque<Taken> held;  // oldest first
};

using Registry = base::Guarded<std::map<std::string, Consumer>>;

class Handle;

// The application's registry (managed state).
class Notifications {
public:
    Notifications() : registry_(std::make_shared<Registry>()) {}

    // Finds or creates the consumer `name`, replaces its callback (none
    // allowed) and keeps what it holds; then offers the held responses to
    // the new callback at once.
    Handle register_consumer(const std::string& name, Callback callback = {});

    // The held responses of `name`, oldest first (none for an unknown
    // consumer or a broken registry). For tests and diagnostics.
    std::vector<Taken> held(const std::string& name) const;

    const std::shared_ptr<Registry>& registry() const { return registry_; }

private:
    std::shared_ptr<Registry> registry_;
};

// Posts and dismisses for one consumer. Copies share the one registry; any
// thread.
class Handle {
public:
    Handle(std::string name, std::shared_ptr<Registry> registry)
        : name_(std::move(name)), registry_(std::move(registry)) {}

    const std::string& name() const { return name_; }

    // Offers every held response again, oldest first; what the callback
    // refuses stays held in its order.
    void flush() const;

    // Checks the notification and its picture and files it under
    // "{name}:{id}"; `done` gets the notification centre's answer, on the
    // executor's task pool once the centre answers (at once, on this
    // thread, when the post fails before it is filed). Nothing waits for
    // the centre: one that never answers never calls `done`, and one that
    // drops the request calls it with "did not answer".
    void post(const shell::AppHandle& app, const Notification& notification,
              std::optional<std::span<const std::uint8_t>> picture, std::function<void(Status)> done) const;
    // The same, waiting for the answer (blocking; never on the task pool).
    Status post(const shell::AppHandle& app, const Notification& notification,
                std::optional<std::span<const std::uint8_t>> picture) const;

    // Removes the pending and delivered notifications "{name}:{id}" of each id.
    void dismiss(const shell::AppHandle& app, const std::vector<std::string>& ids) const;

private:
    std::string name_;
    std::shared_ptr<Registry> registry_;
};

// With the registry locked: the callback takes the response, or it is
// held (the oldest dropped when 16 already wait).
void offer(Consumer& consumer, Taken taken);

// A response of the user, on the main thread: "open" or the default action
// follows the link (or brings the application forward without one); "read"
// goes to the consumer, created when new; anything else is dropped.
void responded(const shell::AppHandle& app, std::string_view action, const std::string& consumer, Taken taken);

namespace responses {
// The runtime's consumer: its "Mark read" responses are taken and discarded.
struct Responses {
    Handle handle;
};
void install(const shell::AppHandle& app);
}  // namespace responses

}  // namespace wynd::notifications
