#pragma once
// The command dispatcher: the one road from a page call to a command body.

#include "shell/app.hpp"
#include "shell/invoke.hpp"

namespace wynd {

// Finds the call's command by its exact name and hands the call to the
// command's handler: a main-thread command runs here, before this returns; an
// asynchronous one becomes a task on the executor and this returns at once.
//
// The rule for asynchronous handlers: the task pool has one worker per core
// and every page's asynchronous commands share it (the pages' fetches
// among them), so a handler never holds its worker for long. It does not
// wait on the blocking pool, the opener, a notification service or a page's
// answer: it hands the wait elsewhere and answers the call later, from a
// continuation (Executor::when_ready, a callback) that runs when the answer
// comes, or it moves its whole body to the blocking pool and answers from
// there. A query to the main thread within the shell's limit
// (AppHandle::run_on_main_thread_and_wait, 2 s) is allowed. The call may be
// moved out of the handler's reference into a shared pointer for that; a
// call dropped unanswered still answers the page.
// True when a handler took the call (it is answered exactly once, also when
// the handler throws). False for a name outside the table or a command not
// wired yet: the call is left untouched and the shell answers not-found.
bool raw_commands(const shell::AppHandle& app, shell::Invoke& call);

}  // namespace wynd
