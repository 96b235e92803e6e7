#pragma once
// Which page is calling: one of the application's own pages, or the active
// remote interface's page in window `main`; and the navigation policy of the
// interface web views built on the same origin rules: own origins load in
// place, anything else is refused and an ordinary link goes to the outside
// opener on a thread of its own.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "runtime/interface_switch.hpp"
#include "context/page_url.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
struct NavigationRequest;
struct WindowConfig;
}  // namespace wynd::shell

namespace wynd {

// Main thread, inside a navigation callback: `navigable` with the
// development origin and the extra origin read now.
bool allow_navigation(std::string_view url);

}  // namespace wynd

namespace wynd::skin {

inline constexpr std::string_view ACTIVE_PAGE_REFUSAL = "Only the active experimental UI may use this bridge.";
inline constexpr std::string_view SHELL_REFUSAL = "Only Wynd's own pages may use this bridge.";
inline constexpr std::string_view SWITCHING_REFUSAL = "Wynd is already switching interfaces.";

// Passes only when the remote interface is active, the label is exactly
// `main` and the URL's origin is the remote interface's origin.
Status check_active_page(const shell::AppHandle& app, std::string_view label, std::string_view url);

// An own page (development origin included, the remote interface's never);
// otherwise "Only Wynd's own pages may use this bridge.". A URL that cannot
// be read fails with the shell's text.
Status require_shell(const shell::AppHandle& app, const shell::WebviewWindow& webview);
Status require_shell(const shell::AppHandle& app, std::string_view url);

// The caller's URL when it is the active remote interface's page in `main`.
Result<std::string> active_page(const shell::AppHandle& app, const shell::WebviewWindow& webview);

// The caller's URL when it is an own page (from any window), or the active
// remote interface's page in `main`; otherwise the refusal above. A URL that
// cannot be read fails with the shell's text.
Result<std::string> shell_or_page_url(const shell::AppHandle& app, const shell::WebviewWindow& webview);

// The same rule for a caller known by label and URL (the invoke request's).
Result<std::string> shell_or_page_url(const shell::AppHandle& app, std::string_view label, std::string_view url);

// "Wynd is already switching interfaces." during a switch; else the
// active-page check, and the page must be the remote interface's canvas
// page (`cobalt_pane_page`).
Status require_cobalt_pane(const shell::AppHandle& app, const shell::WebviewWindow& webview);
Status require_cobalt_pane(const shell::AppHandle& app, std::string_view label, std::string_view url);

// A deployment address without an explicit port or credentials whose path is
// exactly "/cobalt" or "/cobalt/".
bool cobalt_pane_page(const context::Url& url);

// The navigation handler of the interface web views. Own origins load in
// place; anything else is refused, and opened outside unless it has one of
// the local or internal schemes or carries credentials. A child frame's
// navigation is not the page's to police: it passes and opens nothing.
bool navigate_or_open(const shell::AppHandle& app, const shell::NavigationRequest& request);

// The new-window handler of the interface web views: never a window; a link
// that passes the scheme and credential tests is opened outside, even an
// own one.
void open_link_window(const shell::AppHandle& app, std::string_view url);

// Gives an interface web view (`window`, the overlay frames, `main`) the
// navigation handler `navigate_or_open` and the new-window handler
// `open_link_window`.
void attach_interface_handlers(const shell::AppHandle& app, shell::WindowConfig& config);

// The switch as the modules below it see it (runtime/interface_switch.hpp):
// the checks above, which interface is current, whether one is being
// switched to, and the navigation handlers. The entry installs it.
InterfaceSwitch interface_switch_view();

// Whether `url` may be handed to the outside opener: not one of the local or
// internal schemes, no credentials, and it parses.
bool may_open_outside(std::string_view url);

// Opens `url` outside on a thread named `wynd-open-link`: in the matching
// catalogue application when there is one, else in the default browser.
// Failures are one line on standard error.
void open_outside(const shell::AppHandle& app, std::string url);

}  // namespace wynd::skin
