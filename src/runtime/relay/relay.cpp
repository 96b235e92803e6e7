#include "runtime/relay/relay.hpp"

#include "base/log.hpp"
#include "shell/app.hpp"

namespace wynd::relay {
namespace {

std::string bad_argument(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

Result<log::Action> read_action(const nlohmann::ordered_json& value) {
    auto refuse = [](std::string_view why) { return base::fail(bad_argument("store_append", "action", why)); };
    if (!value.is_object()) return refuse("expected an object with `type` and `payload`.");
    auto type = value.find("type");
    if (type == value.end() || !type->is_string()) return refuse("`type` must be a text.");
    auto payload = value.find("payload");
    if (payload == value.end()) return refuse("missing field `payload`.");
    log::Action action{type->get<std::string>(), *payload, std::nullopt};
    if (auto origin = value.find("origin"); origin != value.end() && !origin->is_null()) {
        if (!origin->is_string()) return refuse("`origin` must be a text or null.");
        action.origin = origin->get<std::string>();
    }
    return action;
}

Result<log::Checkpoint> read_checkpoint(const nlohmann::ordered_json& value) {
    auto refuse = [](std::string_view why) {
        return base::fail(bad_argument("store_checkpoint", "checkpoint", why));
    };
    if (!value.is_object()) return refuse("expected an object with `state` and `seq`.");
    auto state = value.find("state");
    if (state == value.end()) return refuse("missing field `state`.");
    auto seq = value.find("seq");
    if (seq == value.end() || !seq->is_number_unsigned()) {
        if (!(seq != value.end() && seq->is_number_integer() && seq->get<std::int64_t>() >= 0)) {
            return refuse("`seq` must be an unsigned 64-bit number.");
        }
    }
    return log::Checkpoint{*state, seq->get<std::uint64_t>()};
}

}  // namespace

std::string event_script(const log::OrderedAction& action) {
    return "window.dispatchEvent(new CustomEvent('wynd:store-action',{detail:" + log::compact(log::ordered_action_json(action)) +
           "}));";
}

Delivery app_delivery(const shell::AppHandle& app) {
    Delivery delivery;
    delivery.labels = [app] { return app.window_labels(); };
    delivery.eval = [app](const std::string& label, const std::string& script) -> Status {
        auto window = app.get_webview_window(label);
        if (!window) return base::fail("The window " + label + " no longer exists.");
        return window->eval(script);
    };
    return delivery;
}

Result<nlohmann::ordered_json> store_head(Relay& relay) {
    auto log = relay.log.lock();
    if (!log) return base::fail(std::string(UNAVAILABLE));
    return nlohmann::ordered_json((*log)->head());
}

Result<nlohmann::ordered_json> store_read(Relay& relay, const nlohmann::ordered_json& initial) {
    auto log = relay.log.lock();
    if (!log) return base::fail(std::string(UNAVAILABLE));
    auto snapshot = (*log)->read(initial);
    if (!snapshot) return std::unexpected(snapshot.error());
    return log::snapshot_json(*snapshot);
}

Result<nlohmann::ordered_json> store_append(Relay& relay, const nlohmann::ordered_json& action, const Delivery& delivery) {
    auto read = read_action(action);
    if (!read) return std::unexpected(read.error());
    auto log = relay.log.lock();
    if (!log) return base::fail(std::string(UNAVAILABLE));
    auto kept = (*log)->append(std::move(*read));
    if (!kept) return std::unexpected(kept.error());
    // Delivered while the lock is held, so every web view gets the actions
    // in sequence order.
    const std::string script = event_script(*kept);
    for (const auto& label : delivery.labels()) {
        if (auto sent = delivery.eval(label, script); !sent) {
            base::write_stderr("Wynd could not deliver presentation action " + std::to_string(kept->seq) + ": " +
                               sent.error() + "\n");
        }
    }
    return log::ordered_action_json(*kept);
}

Result<nlohmann::ordered_json> store_checkpoint(Relay& relay, const nlohmann::ordered_json& checkpoint) {
    auto read = read_checkpoint(checkpoint);
    if (!read) return std::unexpected(read.error());
    auto log = relay.log.lock();
    if (!log) return base::fail(std::string(UNAVAILABLE));
    auto done = (*log)->checkpoint(*read);
    if (!done) return std::unexpected(done.error());
    return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> store_head(const shell::AppHandle& app) { return store_head(app.state<Relay>()); }

Result<nlohmann::ordered_json> store_read(const shell::AppHandle& app, const nlohmann::ordered_json& initial) {
    return store_read(app.state<Relay>(), initial);
}

Result<nlohmann::ordered_json> store_append(const shell::AppHandle& app, const nlohmann::ordered_json& action) {
    return store_append(app.state<Relay>(), action, app_delivery(app));
}

Result<nlohmann::ordered_json> store_checkpoint(const shell::AppHandle& app, const nlohmann::ordered_json& checkpoint) {
    return store_checkpoint(app.state<Relay>(), checkpoint);
}

}  // namespace wynd::relay
