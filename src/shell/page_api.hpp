#pragma once
// The shell's page interface, injected first into every web view:
// `window.__WYND_SHELL__` with
//   invoke(command, args, options) -> Promise   (args: object or bytes;
//                                                options.headers: object)
//   Channel                                      (onmessage; serialises as its
//                                                reference in invoke arguments)
//   listen(event, handler) -> Promise<unlisten>  (named events from the app)
//
// Transport. The page interface does not talk to a desktop itself; each
// backend defines `window.__WYND_SHELL_TRANSPORT__` in a script of its own
// (injected before this one) as a function taking one message object and
// returning a promise of the reply object:
//   message: {"command": text, "headers": {..}, "json": value}      or
//            {"command": text, "headers": {..}, "bytes": base64 text}
//   reply:   {"ok": bool, "json": value} or {"ok": bool, "bytes": base64 text}
// A transport that carries raw bytes itself sets `rawBytes = true` on the
// function: it then receives `bytes` as a Uint8Array and may answer `bytes`
// as an ArrayBuffer, so no Base64 is spent on either side.
// The backend delivers to the page:
//   window.__WYND_SHELL__.__event(event, payload)   for dispatched events
//   window.__WYND_SHELL__.__channel(id)             when channel `id` has
//                                                   messages to collect
// `transport_message` and `transport_reply` convert between these objects and
// the bridge's types, so every backend reads and writes them the same way.

#include <string_view>

#include "base/error.hpp"
#include "shell/body.hpp"
#include "shell/channel.hpp"
#include "shell/invoke.hpp"

namespace wynd::shell {

std::string_view page_api_script();

// Reads a transport message (JSON text from the page, through the strict
// reader) into the command, payload and headers of a request, with the
// members of "json" that the page gave twice (see InvokeRequest::repeated);
// a header named twice is refused. The window, web view and URL are filled
// in by the backend.
Result<InvokeRequest> transport_message(std::string_view text);

// The transport reply object for a response.
Json transport_reply(const InvokeResponse& response);

// The script that dispatches a named event in a page, and the one that tells
// a page that a channel has messages waiting.
std::string event_dispatch_script(std::string_view event, const Json& payload);
std::string channel_notice_script(ChannelId id);

}  // namespace wynd::shell
