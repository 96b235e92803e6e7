#pragma once
// The command dispatcher: the one road from a page call to a command body.

#include "shell/app.hpp"
#include "shell/invoke.hpp"

namespace wynd {

// Finds the call's command by its exact name and hands the call to the
// command's handler: a main-thread command runs here, before this returns; an
// asynchronous one becomes a task on the executor and this returns at once.
// True when a handler took the call (it is answered exactly once, also when
// the handler throws). False for a name outside the table or a command not
// wired yet: the call is left untouched and the shell answers not-found.
bool raw_commands(const shell::AppHandle& app, shell::Invoke& call);

}  // namespace wynd
