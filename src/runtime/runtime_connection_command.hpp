#pragma once
// The page command `runtime_connection` (asynchronous, no arguments): the
// runtime's loopback address and bearer token as {"url","token"}.
#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
struct InvokeRequest;
}  // namespace wynd::shell

namespace wynd {

// Refuses callers that are neither an own page nor the active remote page
// (the own-page check's sentence), then answers the connection or
// "Runtime unavailable".
Result<nlohmann::ordered_json> runtime_connection_command(const shell::AppHandle& app, const shell::InvokeRequest& request);

}  // namespace wynd
