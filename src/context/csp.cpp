#include "context/csp.hpp"

#include <vector>

#include <wynd/build_settings.hpp>

namespace wynd::context {
namespace {

struct Directive {
    std::string_view name;
    std::vector<std::string_view> sources;
};

std::string join(const std::vector<Directive>& directives) {
    std::string policy;
    for (const Directive& directive : directives) {
        if (!policy.empty()) policy += "; ";
        policy += directive.name;
        for (std::string_view source : directive.sources) {
            policy += ' ';
            policy += source;
        }
    }
    return policy;
}

// Only `http://127.0.0.1:*` is admitted for the runtime's endpoint: the name
// localhost and the IPv6 loopback address are deliberately not.
std::vector<Directive> directives(bool development) {
    std::vector<std::string_view> script = {"'self'", "'wasm-unsafe-eval'"};
    std::vector<std::string_view> connect = {"'self'", "data:", "blob:", "http://127.0.0.1:*"};
    if (development) {
        script = {"'self'", "'unsafe-eval'", "'wasm-unsafe-eval'", "'unsafe-inline'"};
        connect.push_back("ws://127.0.0.1:*");
    }
    connect.insert(connect.end(), {"wynd-file:", "ipc:", IPC_ORIGIN, WYND_SHOWCASE_MEDIA_URL});
    return {
        {"default-src", {"'self'"}},
        {"script-src", script},
        {"worker-src", {"'self'", "blob:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:", "blob:"}},
        {"connect-src", connect},
        {"img-src", {"'self'", "data:", "blob:", "https:"}},
        {"media-src", {"'self'", "blob:", "wynd-file:", WYND_SHOWCASE_MEDIA_URL}},
        {"object-src", {"'none'"}},
        {"frame-src", {"'none'"}},
        {"base-uri", {"'none'"}},
    };
}

}  // namespace

std::string production_policy() { return join(directives(false)); }

std::string development_policy() { return join(directives(true)); }

std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> script_hashes) {
    std::string result(policy);
    if (script_hashes.empty()) return result;
    std::string added;
    for (std::string_view hash : script_hashes) {
        added += ' ';
        added += hash;
    }
    constexpr std::string_view name = "script-src";
    // Find the directive at the start of the text or after "; ".
    std::size_t at = 0;
    while (at != std::string::npos) {
        if (result.compare(at, name.size(), name) == 0 &&
            (at + name.size() == result.size() || result[at + name.size()] == ' ' || result[at + name.size()] == ';')) {
            break;
        }
        at = result.find("; ", at);
        if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) {
        // No script-src: a new one must keep what default-src allowed.
        return result + "; script-src 'self'" + added;
    }
    const std::size_t end = std::min(result.find(';', at), result.size());
    result.insert(end, added);
    return result;
}

}  // namespace wynd::context
