#pragma once
// The remote interface's notification bridge: the consumer
// "experimental-ui", whose "Mark read" responses reach the page in window
// `main` as the event "wynd://notification-action" once the page has read
// its state, and the bodies of the page's four notification commands.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/frame.hpp"
#include "permissions/notifications/notifications.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::notifications::experimental_ui {

inline constexpr std::string_view CONSUMER = "experimental-ui";
inline constexpr std::string_view ACTION_EVENT = "wynd://notification-action";

// Managed state: the consumer's handle and whether the page in `main` is
// ready for events (set by `notification_read`, cleared whenever a page
// starts loading there).
struct Page {
    Handle handle;
    std::shared_ptr<std::atomic<bool>> ready;
};

// Registers the consumer and manages the Page.
void install(const shell::AppHandle& app);

// A page started loading in the window `label`: the remote interface's
// page in `main` is not ready again until it reads.
void page_loading(const shell::AppHandle& app, std::string_view label);

// The command bodies, for a caller at `label` showing `url`; each first
// requires the active remote interface's page. Post, read and request
// answer through `done` once the notification centre has answered (see
// Handle::post and notifications::operate): no thread waits for it.
void notification_post(const shell::AppHandle& app, std::string_view label, std::string_view url,
                       std::span<const std::uint8_t> body, std::function<void(Result<std::string>)> done);
void notification_read(const shell::AppHandle& app, std::string_view label, std::string_view url, StateDone done);
void notification_request(const shell::AppHandle& app, std::string_view label, std::string_view url, StateDone done);
// The same three, waited for (blocking).
Result<std::string> notification_post(const shell::AppHandle& app, std::string_view label, std::string_view url,
                                      std::span<const std::uint8_t> body);
Result<State> notification_read(const shell::AppHandle& app, std::string_view label, std::string_view url);
Result<State> notification_request(const shell::AppHandle& app, std::string_view label, std::string_view url);
Status notification_dismiss(const shell::AppHandle& app, std::string_view label, std::string_view url,
                            const std::vector<std::string>& ids);

}  // namespace wynd::notifications::experimental_ui
