#pragma once
// The invoke bridge: one call from a page script to a native command, and the
// responder that answers it exactly once.
//
// A call arrives on the main thread. The shell first runs the access check
// (the grant check sits there), then its own operations, then the
// application's invoke handler. The responder may be moved to another thread
// and answered there; answering is thread-safe.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "shell/body.hpp"

namespace wynd::shell {

// One page call.
struct InvokeRequest {
    std::string command;                         // the command name as the page sent it
    Body payload = Json::object();               // normally the argument object
    std::map<std::string, std::string> headers;  // request headers, names in lower case
    std::string window_label;                    // the window holding the calling page
    std::string webview_label;                   // the calling web view
    std::string url;                             // the page's current URL
    // The members of a JSON payload whose key the page gave more than once
    // in one object, as JSON pointers into the payload ("/update/session"),
    // in the order the strict reader found them; the payload keeps the later
    // value. Every transport fills it, so a reader whose record refuses a
    // repeated key can tell.
    std::vector<std::string> repeated;

    // The JSON argument object, or nullptr when the payload is raw bytes.
    const Json* json() const { return std::get_if<Json>(&payload); }
    // The value of a header (name compared case-insensitively), if present.
    std::optional<std::string> header(std::string_view name) const;
};

// The headers of a page call, read from the JSON object the page sent:
// names in lower case, values text. `repeated` holds the pointers, relative
// to that object, of names the page gave twice. Refuses an object of
// anything else, and a name given twice (also in another letter case),
// since which of the two values was meant cannot be told.
Result<std::map<std::string, std::string>> call_headers(const Json& headers, std::span<const std::string> repeated);

// The answer to one call: success with JSON or raw bytes, or an error. An
// error is a JSON string (one sentence) or an error record (`kind`, `message`).
struct InvokeResponse {
    bool ok = true;
    Body body = Json(nullptr);

    static InvokeResponse success(Json value) { return {true, std::move(value)}; }
    static InvokeResponse success_bytes(Bytes bytes) { return {true, std::move(bytes)}; }
    static InvokeResponse error(std::string message) { return {false, Json(std::move(message))}; }
    static InvokeResponse error_record(Json record) { return {false, std::move(record)}; }
};

// Answers one call exactly once. Move-only. Every answer after the first is
// ignored (and reported by the false result). When the last responder of a
// call goes away without an answer, the page receives the error
// "The command {command} ended without an answer." so no page call waits
// forever. Any thread may answer.
class Responder {
public:
    using Deliver = std::function<void(InvokeResponse)>;

    // A responder for `command` that hands its one answer to `deliver`.
    Responder(std::string command, Deliver deliver);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() = default;

    bool respond(InvokeResponse response);
    bool ok(Json value) { return respond(InvokeResponse::success(std::move(value))); }
    bool ok_bytes(Bytes bytes) { return respond(InvokeResponse::success_bytes(std::move(bytes))); }
    bool err(std::string message) { return respond(InvokeResponse::error(std::move(message))); }
    bool err_record(Json record) { return respond(InvokeResponse::error_record(std::move(record))); }

    // Whether an answer has been given (by this or an earlier holder).
    bool answered() const;
    // False for a moved-from responder.
    explicit operator bool() const { return static_cast<bool>(state_); }

    struct State;
    // The shared state; the shell keeps a reference while a handler runs so
    // that an escaping exception can still be answered with its message.
    std::shared_ptr<State> share() const { return state_; }
    static bool respond(const std::shared_ptr<State>& state, InvokeResponse response);

private:
    std::shared_ptr<State> state_;
};

// A call handed to the application's invoke handler: the request and its
// responder. A handler that takes the call moves the responder out (or
// answers in place) and returns true; a handler that does not know the
// command returns false without answering, and the shell answers with
// "Command {command} not found".
struct Invoke {
    InvokeRequest request;
    Responder responder;
};

using InvokeHandler = std::function<bool(Invoke& call)>;

// The access check in front of the invoke handler: nullopt allows the call,
// a text refuses it and is the page's error. It runs for every call except
// the channel-collect command (`CHANNEL_COLLECT_COMMAND`), before the
// shell's own operations and the invoke handler.
using AccessCheck = std::function<std::optional<std::string>(const InvokeRequest&)>;

// The shell's own operations, under the names pages use for them. Each one
// except CHANNEL_COLLECT_COMMAND goes through the access check like an
// application command.
inline constexpr std::string_view CHANNEL_COLLECT_COMMAND = "shell:channel|collect";  // exempt
inline constexpr std::string_view EVENT_LISTEN_COMMAND = "shell:event|listen";
inline constexpr std::string_view EVENT_UNLISTEN_COMMAND = "shell:event|unlisten";
inline constexpr std::string_view WINDOW_START_DRAGGING_COMMAND = "shell:window|start_dragging";
inline constexpr std::string_view WINDOW_IS_FULLSCREEN_COMMAND = "shell:window|is_fullscreen";
inline constexpr std::string_view WINDOW_TOGGLE_MAXIMIZE_COMMAND = "shell:window|internal_toggle_maximize";
inline constexpr std::string_view APP_HIDE_COMMAND = "shell:app|hide";

// Whether `command` is one of the shell's own operations above.
bool is_shell_command(std::string_view command);

}  // namespace wynd::shell
