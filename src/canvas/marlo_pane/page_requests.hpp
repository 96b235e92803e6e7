#pragma once
// Page requests: short scripts run in the canvas pane that focus a block,
// read nodes' outputs or use the editor's canvas tools, and answer JSON.
//
// Each script is the shared prelude (js/prelude.js), a line break, the
// kind's functions (js/focus.js, js/read.js, js/tools.js), a line break and
// the call line "return await <function>(JSON.parse(<input as a JSON
// string literal>));". The input is {origin, path, project} of the pane's
// target address and the request's own value (nodeId, ids or request).
//
// `evaluate` builds and runs the script on the main thread and hands its
// answer on from there, or the canvas failure once 4 s (focus, read) or
// 120 s (tools) have passed on the executor's clock; no thread waits. An answer counts only while the pane is the same
// session's, in the same view, shown, and has started no navigation since.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/marlo_pane/mac.hpp"
#include "canvas/marlo_pane/records.hpp"

namespace wynd::dispatch {
class Call;
}  // namespace wynd::dispatch

namespace wynd::marlo_pane::mac {

struct Pane;

inline constexpr std::string_view INVALID_BLOCK = "Open a valid MARLO block.";
inline constexpr std::string_view FOCUS_FAILED = "Couldn\u2019t show this block in MARLO.";

inline constexpr auto FOCUS_WAIT = std::chrono::seconds(4);
inline constexpr auto TOOLS_WAIT = std::chrono::seconds(120);

struct FocusRequest {
    std::string node_id;
    Surface surface;
};
struct ReadRequest {
    std::vector<std::string> ids;
};
struct ToolsRequest {
    Target target;
    Json request;
};

struct PageRequest {
    std::variant<FocusRequest, ReadRequest, ToolsRequest> kind;

    // The script for this request in `pane`, or none: the pane's target is
    // not an editor address, or a tools request names another target.
    // Main thread.
    std::optional<std::string> script(const Pane& pane) const;
};

// The input object {origin, path, project} of an editor address, or none
// when `target_url` is not one.
std::optional<Json> script_input(std::string_view target_url);

// prelude, the kind's script ("focus", "read", "tools"), the call line of
// `function` with `input`.
std::string script_text(std::string_view kind, std::string_view function, const Json& input);

// Any thread, never waiting: `done` gets the page's answer, or the canvas
// failure, once, on the main thread or when the bound passes. A refused
// tools request answers {"closed":true}.
void evaluate(const shell::AppHandle& app, const std::string& session, PageRequest request,
              std::function<void(Answer)> done);
// The same, waited for (blocking; never on the task pool).
Answer evaluate(const shell::AppHandle& app, const std::string& session, PageRequest request);

// One focus request, never waiting: `done` gets the answer, or
// FOCUS_FAILED, as `evaluate` hands it on.
void focus(const shell::AppHandle& app, const std::string& session, const std::string& node_id, Surface surface,
           std::function<void(Result<Json>)> done);

}  // namespace wynd::marlo_pane::mac

namespace wynd::marlo_pane {

// The handler of the page command `marlo_pane_focus` (see `commands()`).
void focus_command(dispatch::Call& call);

}  // namespace wynd::marlo_pane
