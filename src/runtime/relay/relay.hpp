// The presentation relay: one ordered log of small presentation actions
// shared by every web view of the application. An appended action is
// numbered, kept and delivered at once to every web view as the page event
// `wynd:store-action`. Memory only; the runtime is not involved.
//
// The command bodies run on the main thread; every operation on the log
// happens under its one lock, and deliveries are requested while it is held,
// so each web view sees the actions in increasing `seq`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "runtime/relay/log.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::relay {

inline constexpr std::string_view UNAVAILABLE = "Presentation relay unavailable";

// The managed state: the log behind its lock.
struct Relay {
    base::Guarded<log::Log> log;
};

// Delivers one script to every web view; answers the labels that refused it
// with the shell's error. The default one uses the application's windows.
struct Delivery {
    std::function<std::vector<std::string>()> labels;
    std::function<Status(const std::string& label, const std::string& script)> eval;
};
Delivery app_delivery(const shell::AppHandle& app);

// The script that dispatches `wynd:store-action` with `detail`.
std::string event_script(const log::OrderedAction& action);

// The page commands' bodies, each given the argument the command names.
Result<nlohmann::ordered_json> store_head(Relay& relay);
Result<nlohmann::ordered_json> store_read(Relay& relay, const nlohmann::ordered_json& initial);
Result<nlohmann::ordered_json> store_append(Relay& relay, const nlohmann::ordered_json& action, const Delivery& delivery);
Result<nlohmann::ordered_json> store_checkpoint(Relay& relay, const nlohmann::ordered_json& checkpoint);

// The same on the application's managed Relay.
Result<nlohmann::ordered_json> store_head(const shell::AppHandle& app);
Result<nlohmann::ordered_json> store_read(const shell::AppHandle& app, const nlohmann::ordered_json& initial);
Result<nlohmann::ordered_json> store_append(const shell::AppHandle& app, const nlohmann::ordered_json& action);
Result<nlohmann::ordered_json> store_checkpoint(const shell::AppHandle& app, const nlohmann::ordered_json& checkpoint);

}  // namespace wynd::relay
