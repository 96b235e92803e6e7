#pragma once
// Remote interface addresses: which texts are acceptable addresses of Zoded
// UD and with which sentence a refused one is answered, the default address
// and the preview deployments (build settings), the theme written into an
// address, and the origins the runtime is told to accept: the application's
// own page origins, the development origin and the active remote
// interface's origin (the extra origin).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "context/page_url.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

inline constexpr std::string_view CHANNEL_REFUSAL = "Custom interfaces are unavailable in this release channel.";

// "https://" + the remote interface's host + "/cobalt/".
std::string default_address();

// For tests on loopback (the build setting has no port and the machine no
// network): `address` replaces the default address, and its host counts as
// the remote interface's host. None: the build setting again.
void set_default_address_for_testing(std::optional<std::string> address);

// The address rules, in order; the first that refuses gives its sentence.
// Accepted: the trimmed address, parsed.
Result<context::Url> skin_url(std::string_view text);

// The channel gate on accepted addresses: without the channel feature
// `skins`, only the default address's origin and exact path (any query).
Status channel_allows(const context::Url& url);

// Whether `url` is an https address on the remote interface's host or on a
// preview deployment host (one label with the deployment prefix and suffix,
// no dot inside, followed by the service's domain).
bool wynd_ui_deployment(const context::Url& url);

// `url` with its query's `theme` pairs dropped and `theme=<value>` appended;
// path and fragment unchanged.
std::string with_theme(const context::Url& url, std::string_view theme);

// The extra origin: the origin of the remote interface that is active or
// being activated. `origin` is a copy (none also when its lock is unusable);
// `set_extra_origin` replaces it (dropped when the lock is unusable).
std::optional<std::string> origin();
void set_extra_origin(std::optional<std::string> value);

// The page scheme's origin, its loopback alias, the development origin when
// recorded, and `extra` when given and not already listed.
std::vector<std::string> base_origins(const std::optional<std::string>& extra);

// Tells the runtime the base origins with `origin` as the extra origin;
// refuses at once when no runtime is present or its host is busy.
Status set_runtime_origins(const shell::AppHandle& app, const std::string& origin);

// Main thread. Clears the extra origin, ends every page fetch and file
// request, resets the Dock tile, and tells the runtime the base origins from
// the blocking pool, unless a newer activation has set an extra origin by the
// time the runtime's host is free. Never waits, never fails.
void rollback_origins(const shell::AppHandle& app);

}  // namespace wynd::skin
