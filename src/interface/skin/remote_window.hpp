#pragma once
// The remote interface's window `main`: a transparent, borderless window over
// the primary display whose page is loaded straight from the remote origin
// and given, before its own scripts, the bridge to the desktop (the runtime
// connection, the invoke wrapper and the `window.__WYND_<NAME>__` globals).
// Every load of the page is watched: a load that does not finish on the
// remote origin within 15 s gives the interface up.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "context/page_url.hpp"
#include "runtime/connection.hpp"
#include "shell/events.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

inline constexpr std::string_view MAIN = "main";
inline constexpr auto LOAD_LIMIT = std::chrono::seconds(15);
inline constexpr std::string_view BYPASS_KEY = "x-vercel-protection-bypass";
inline constexpr std::string_view BYPASS_COOKIE_KEY = "x-vercel-set-bypass-cookie";

// The deployment-protection token: `WYND_SKIN_BYPASS_SECRET` when set, else
// none (no token is built in).
std::optional<std::string> bypass_token();

// The address to load: for a deployment address of the remote interface and
// a token with text, the query's protection pairs dropped and the token's
// two pairs appended; every other address unchanged. The result is only
// loaded, never saved, logged or shown.
std::string bypass_address(const context::Url& address, const std::optional<std::string>& token);

// The page script of `main` for this connection and address. The whole of it
// runs only on the address's origin, so a page that ends on another origin
// gets neither the token nor the bridges.
std::string experimental_script(const RuntimeConnection& connection, const context::Url& address);

// Builds `main` with `script`, makes it ignore the mouse, shows it, floats it
// over the primary display and sets the escape menu. The first error is the
// result; the window then stays for the caller's restore to remove.
Status open_experimental_main(const shell::AppHandle& app, const context::Url& address, const std::string& script);

// The load watch of `main` (its page-load handler).
void main_page_load(const shell::AppHandle& app, const shell::PageLoadEvent& event);

}  // namespace wynd::skin
