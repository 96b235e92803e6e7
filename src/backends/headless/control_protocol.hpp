#pragma once
// The control socket's operations, grouped by what they act on: the
// desktop's own (loop, windows, web views, alerts, what the desktop hands
// the application) in control.cpp, each facility's beside its headless
// implementation (the workspace's in workspace.cpp). control_protocol.cpp
// reads a request line, finds its operation and documents the whole
// protocol; a new operation is added to its group's table and to that list.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backends/headless/headless.hpp"

namespace wynd::headless::control {

// Answers one request (a JSON object with "op") with one line.
using Answer = std::string (*)(HeadlessDesktop& desktop, const Json& request);
// The same for an operation that also needs the members the request line
// gave twice (JSON pointers, as base::json::parse_tracked reports them): the
// invoke, which hands a page's repeated keys on with the call.
using TrackedAnswer = std::string (*)(HeadlessDesktop& desktop, const Json& request,
                                      std::span<const std::string> repeated);

struct Operation {
    std::string_view name;           // the request's "op"
    Answer answer = nullptr;
    TrackedAnswer tracked = nullptr;  // set in place of `answer`
};

// The operations of each group.
std::span<const Operation> desktop_operations();
std::span<const Operation> workspace_operations();
std::span<const Operation> activity_operations();
std::span<const Operation> privacy_operations();
std::span<const Operation> notification_operations();
std::span<const Operation> screen_operations();
std::span<const Operation> native_window_operations();
std::span<const Operation> input_shape_operations();
std::span<const Operation> pointer_operations();
std::span<const Operation> pasteboard_operations();
std::span<const Operation> dialog_operations();
std::span<const Operation> dictation_operations();
std::span<const Operation> drag_operations();
std::span<const Operation> pane_operations();
std::span<const Operation> wake_operations();
std::span<const Operation> window_list_operations();
std::span<const Operation> process_operations();
std::span<const Operation> network_operations();
std::span<const Operation> theme_operations();
std::span<const Operation> about_operations();
std::span<const Operation> menu_operations();
std::span<const Operation> status_item_operations();
std::span<const Operation> global_shortcut_operations();
std::span<const Operation> preview_panel_operations();
std::span<const Operation> screen_capture_operations();
// Every operation the socket serves, group by group.
std::vector<Operation> all_operations();

// Answer lines: {"ok":value}, {"err":message}.
std::string ok(Json value);
std::string err(std::string message);
std::string answer(Json line);

// A text member of a request; nullopt when missing or not text.
std::optional<std::string> text(const Json& request, const char* name);

// A rectangle given as [x, y, width, height] (four numbers); nullopt for
// anything else.
std::optional<platform::SystemRect> rect_of(const Json& value);

// Runs `read` after every action posted before it (the loop keeps order),
// so a read sees the effects of earlier requests on this connection.
std::string after_earlier_actions(HeadlessDesktop& desktop, const std::function<std::string()>& read);

// Runs `act` on the main thread (at once when called there, else in turn
// after earlier actions) and answers its line; for state only the main
// thread touches.
std::string on_main(HeadlessDesktop& desktop, std::function<std::string()> act);

}  // namespace wynd::headless::control
