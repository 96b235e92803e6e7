#pragma once
// The page commands around outside links and the render frames' stacking:
// `open_url` opens a secure web address (the login page) in the default
// browser; `set_frame_stacking` and `lower_render_frames` let the bundled
// pages raise the render frames above other windows or lower them.

#include <functional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "context/page_url.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::connections {

inline constexpr std::string_view INVALID_LOGIN_URL = "Invalid login URL.";
inline constexpr std::string_view BROWSER_FAILED = "Could not open the browser. Try Open login page.";
inline constexpr std::string_view BROWSER_TASK_FAILED = "Could not open the browser.";
inline constexpr std::string_view STACKING_REFUSAL = "Only the bundled UI may change render frame stacking.";

// The URL when it is an https URL with a host and no user name or password;
// otherwise INVALID_LOGIN_URL. Its `href` is the text that is opened.
Result<context::Url> external_url(std::string_view text);

// Checks `text` and opens it with the desktop's opener on the blocking
// pool; `done` gets null on success, else one of the texts above: at once
// for a refused address, else on the executor's task pool once the opener
// has answered. No thread waits for the opener.
void open_url(const shell::AppHandle& app, std::string_view text, std::function<void(Status)> done);

// The calling page must be one of the bundled pages; then the frames are
// raised (true) or lowered (false).
Result<bool> set_frame_stacking(const shell::AppHandle& app, const shell::WebviewWindow& caller, bool enabled);

// The page commands `open_url`, `set_frame_stacking` and `lower_render_frames`.
std::vector<dispatch::Command> commands();

}  // namespace wynd::connections
