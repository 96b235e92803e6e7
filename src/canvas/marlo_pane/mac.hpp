#pragma once
// The canvas pane's work for the runtime's `marloPane.*` requests, as the
// capability router calls it, and the pane's native record. The name is that
// of the system the pane was first written for; nothing here is specific to
// it: the pane's window and web view come from the shell like every other
// window's.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/pane_target.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_pane::mac {

// {"message":"MARLO canvas is unavailable."}
nlohmann::ordered_json canvas_failure();

using Answer = std::expected<nlohmann::ordered_json, nlohmann::ordered_json>;

// Any thread, never waiting: `done` gets the pane's answer, or the canvas
// failure, once (page_requests.hpp).
void read_nodes(const shell::AppHandle& app, const std::string& session, const std::vector<std::string>& node_ids,
                std::function<void(Answer)> done);
void tools(const shell::AppHandle& app, const std::string& session, const Target& target,
           const nlohmann::ordered_json& request, std::function<void(Answer)> done);
// The same, waited for (called from a task).
Answer read_nodes(const shell::AppHandle& app, const std::string& session, const std::vector<std::string>& node_ids);
Answer tools(const shell::AppHandle& app, const std::string& session, const Target& target,
             const nlohmann::ordered_json& request);

// Main thread (the router posts them). With a (ticket, origin) pair signs
// the pane in, without one gives its pending sign-in up (sign_in.hpp).
void sign_in(const shell::AppHandle& app, const std::string& session,
             const std::optional<std::pair<std::string, std::string>>& ticket);
// Main thread: removes the pane store's website data of `host` and its
// parent domains, then reloads the pane signed out.
void sign_out(const shell::AppHandle& app, const std::string& host);

}  // namespace wynd::marlo_pane::mac
