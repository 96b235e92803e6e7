#pragma once
// The runtime's loopback endpoint: its base address and bearer token.
#include <string>

namespace wynd {

// Pages receive it as the record {"url","token"}, members in that order (the
// `runtime_connection` reply and `window.__WYND_CONNECTION__`).
struct RuntimeConnection {
    std::string url;
    std::string token;

    friend bool operator==(const RuntimeConnection&, const RuntimeConnection&) = default;
};

}  // namespace wynd
