#pragma once
// The notification centre facility: the user's notification permission,
// filing notification requests, removing them, and the user's responses.
//
// The desktop the application runs on provides it
// (shell::Facilities::notification_center); modules reach it through the
// application handle (app.facilities().notification_center). Every member may
// be called from any thread. Answers come as futures: a centre that will never
// answer drops its promise, so the wait ends abandoned. The defaults answer as
// a desktop without a notification centre: every answer is abandoned, nothing
// is filed, and no response ever comes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/exec/future.hpp"

namespace wynd::platform {

// The system's authorization status for notifications.
enum class NotificationAuthorization { not_determined, denied, authorized, provisional, ephemeral };

// The failure of an authorization request.
struct NotificationAuthorizationError {
    std::string domain;
    std::string message;  // the error's localized description
    std::int64_t code = 0;
};

// One notification request as it is filed.
struct NotificationRequest {
    std::string identifier;  // "{consumer}:{id}"
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::string thread;  // the job
    enum class Sound { system_default, none, named };
    Sound sound = Sound::system_default;
    std::string sound_file;  // for `named`: "{name}.aiff"
    std::optional<std::string> category;
    // The attachment "picture": a file the application wrote for it.
    std::optional<std::filesystem::path> picture;
    std::map<std::string, std::string> user_info;
};

// The action identifiers the centre reports besides the registered ones.
inline constexpr std::string_view DEFAULT_ACTION = "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr std::string_view DISMISS_ACTION = "com.apple.UNNotificationDismissActionIdentifier";

// One user response: the action identifier and the user information of the
// notification it answers.
struct NotificationResponse {
    std::string action;
    std::map<std::string, std::string> user_info;
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // The authorization status.
    virtual base::Future<NotificationAuthorization> authorization();
    // Asks the user (alert, sound, badge); nothing on success whatever the
    // user chose, or the system's error.
    virtual base::Future<std::optional<NotificationAuthorizationError>> request_authorization();
    // Whether the centre takes `file` as the attachment "picture"; the
    // failure is the system's description. Before `add`.
    virtual Status attachment(const std::filesystem::path& file);
    // Files the request; nothing once the centre took it, or its refusal.
    virtual base::Future<std::optional<std::string>> add(NotificationRequest request);
    // Removes the pending, then the delivered notifications under these
    // identifiers. Unknown identifiers are ignored.
    virtual void remove_pending(const std::vector<std::string>& identifiers);
    virtual void remove_delivered(const std::vector<std::string>& identifiers);
    // The receiver of the user's responses, called on any thread; replaces
    // the one set before.
    virtual void set_responder(std::function<void(NotificationResponse)> responder);
    // Called with the identifier of a notification that went away (closed
    // by the user or the server), on any thread. Desktops whose centre
    // keeps the attachment files never call it.
    virtual void set_closed(std::function<void(std::string identifier)> closed);
};

}  // namespace wynd::platform
