#pragma once
// The runtime's loopback endpoint: its base address and bearer token.
#include <string>

namespace wynd {

struct RuntimeConnection {
    std::string url;
    std::string token;

    friend bool operator==(const RuntimeConnection&, const RuntimeConnection&) = default;
};

// Compact JSON `{"url":<url>,"token":<token>}`, members in that order. This is
// the answer of the `runtime_connection` command and the page global
// `window.__WYND_CONNECTION__`.
std::string connection_json(const RuntimeConnection& connection);

}  // namespace wynd
