#pragma once
// The canvas pane's page commands: `marlo_pane_update` (main thread, in the
// dispatcher) and `marlo_pane_still` (a task), and the JPEG data URL of a
// still picture.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "canvas/marlo_pane/records.hpp"
#include "platform/pane_views.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::marlo_pane {

inline constexpr std::string_view UNSUPPORTED_UPDATE = "Unsupported MARLO pane update.";

// Main thread: checks the caller's surface and the modes `main` may send,
// then hands the update to the pane.
Status marlo_pane_update(const shell::AppHandle& app, const shell::WebviewWindow& caller, Update update);

// The page commands marlo_pane_update, marlo_pane_still and marlo_pane_focus.
std::vector<dispatch::Command> commands();

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {

inline constexpr auto STILL_WAIT = std::chrono::seconds(2);

// Any thread, never waiting: `done` gets a picture of the pane when it
// belongs to `session`, was mounted for `surface` and is not hidden, as a
// data URL; nothing otherwise, or when no picture comes within STILL_WAIT
// on the executor's clock. It runs once, on the executor's task pool.
void still(const shell::AppHandle& app, const std::string& session, Surface surface,
           std::function<void(std::optional<std::string>)> done);
// The same, waited for (any thread but the main thread; never on the task
// pool).
std::optional<std::string> still(const shell::AppHandle& app, const std::string& session, Surface surface);

// "data:image/jpeg;base64," and the padded standard Base64 of the picture
// encoded as JPEG at its own size (the encoder's default quality).
std::optional<std::string> jpeg_data_url(const platform::PanePicture& picture);

}  // namespace wynd::marlo_pane::mac
