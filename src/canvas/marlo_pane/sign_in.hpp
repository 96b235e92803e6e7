#pragma once
// The canvas editor's sign-in and sign-out.
//
// When the pane lands on the editor's own sign-in page, it hides and asks
// the runtime (host frame "marlo-pane-sign-in") to sign it in; the runtime
// answers with a single-use ticket (`marloPane.signIn`), which a script in
// the page redeems through the editor's sign-in library before the canvas
// reloads. Without an answer in 15 s, or when anything fails, the sign-in
// page shows. `marloPane.signOut` removes the editor's records from the
// pane views' website data and reloads the pane signed out.
//
// The ticket is a credential: it lives only in the script handed to the
// view. It is never logged, put in a frame or an error, and a desktop that
// records its evaluations records the script with "<ticket>" in its place.
//
// Everything here runs on the main thread.

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "context/page_url.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_pane {

// Whether `current` is on the editor's sign-in pages of `target`'s origin:
// the same scheme, host and port, and the path "/sign-in" or "/sign-in/…".
bool on_sign_in(const context::Url& current, const context::Url& target);

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {

struct Pane;

inline constexpr auto SIGN_IN_WAIT = std::chrono::seconds(15);
inline constexpr std::string_view SIGN_IN_FRAME = "marlo-pane-sign-in";
inline constexpr std::string_view TICKET_SHOWN = "<ticket>";

// Asks the runtime to sign the editor in when the pane (with a session,
// not asked yet, not navigating, "waiting") is on the sign-in page: holds
// the view hidden and gives up the hold after SIGN_IN_WAIT on the
// executor's clock.
void ask_sign_in(const shell::AppHandle& app, Pane& pane);
// Ends a hold that no longer applies once a navigation is over; the caller
// applies the visibility rule.
void settle_sign_in(const shell::AppHandle& app, Pane& pane);
// Ends the hold of the pane of `session` and lets it show.
void give_up_sign_in(const shell::AppHandle& app, const std::string& session);
// After a sign-out: the pane, unasked and unheld, loads its target again.
void reload_signed_out(const shell::AppHandle& app);

// The sign-in script for the payload {origin, ticket}, and the same text
// with the ticket shown as TICKET_SHOWN.
struct SignInScript {
    std::string script;
    std::string shown;
};
SignInScript sign_in_script(const std::string& origin, const std::string& ticket);

}  // namespace wynd::marlo_pane::mac
