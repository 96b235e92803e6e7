#pragma once
// The canvas editor's sign-in, built with the sign-in issue: for now the
// checks the pane's lifecycle calls do nothing.

namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_pane::mac {

struct Pane;

// Asks the runtime to sign the editor in when the pane shows its sign-in page.
void ask_sign_in(const shell::AppHandle& app, Pane& pane);
// Ends a sign-in hold once the editor has settled.
void settle_sign_in(Pane& pane);

}  // namespace wynd::marlo_pane::mac
