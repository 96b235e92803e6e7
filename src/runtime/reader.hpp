#pragma once
// The reader of the runtime's standard output: one thread per runtime that
// reads Reply lines and routes them.
#include "base/exec/channel.hpp"
#include "base/process.hpp"
#include "runtime/host.hpp"
#include "runtime/reply.hpp"

namespace wynd {

// Creates the unbounded reply channel and starts the reader thread on `fd`,
// the output of `runtime`.
base::Receiver<Reply> read_replies(ReplyRoutes routes, base::UniqueFd fd, RuntimeId runtime = {});

// The reader's loop on the calling thread: reads lines through an 8 KiB
// buffer until the end of the stream, a read error, a line that is not valid
// UTF-8 or not a valid Reply (one standard-error line says so, without the
// line's content), or a send to a dropped host. Then closes `fd`, calls the
// restart-failed route once, drops `replies` and calls the ended route with
// `runtime`.
void run_reader(ReplyRoutes routes, base::UniqueFd fd, base::Sender<Reply> replies, RuntimeId runtime = {});

// Routes one reply: native, restartready and restartfailed to their routes,
// restartscheduled dropped, any other kind sent on `replies`. False when the
// send failed (nobody will take replies any more).
bool route_reply(const ReplyRoutes& routes, Reply reply, base::Sender<Reply>& replies);

}  // namespace wynd
