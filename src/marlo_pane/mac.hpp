#pragma once
// The canvas pane's work for the runtime's `marloPane.*` requests.
//
// Until the canvas pane is built there is no pane: reads and tools fail
// with the canvas failure, and sign-in and sign-out change nothing. Tests
// read what was asked of the pane through `asked`.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "marlo_pane/target.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_pane::mac {

// {"message":"MARLO canvas is unavailable."}
nlohmann::ordered_json canvas_failure();

using Answer = std::expected<nlohmann::ordered_json, nlohmann::ordered_json>;

// Blocking (called from a task): the pane's answer, or the canvas failure.
Answer read_nodes(const shell::AppHandle& app, const std::string& session, const std::vector<std::string>& node_ids);
Answer tools(const shell::AppHandle& app, const std::string& session, const Target& target,
             const nlohmann::ordered_json& request);

// Main thread. With a (ticket, origin) pair signs the pane in, without one
// gives its pending sign-in up.
void sign_in(const shell::AppHandle& app, const std::string& session,
             const std::optional<std::pair<std::string, std::string>>& ticket);
// Main thread: removes the website data of `host`.
void sign_out(const shell::AppHandle& app, const std::string& host);

// What sign-in and sign-out were asked, in order ("sign-in <session>
// <ticket> <origin>", "sign-in <session>", "sign-out <host>"). For tests.
std::vector<std::string> asked();
void forget_asked();

}  // namespace wynd::marlo_pane::mac
