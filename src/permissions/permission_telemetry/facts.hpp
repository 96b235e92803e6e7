#pragma once
// Permission facts: one line on the runtime's input telling what the desktop
// found after it read, requested, disabled, repaired or opened the settings
// of a permission, refused a capture for want of Screen Recording, or
// scheduled a restart. Facts are telemetry: sending never waits and never
// fails the operation that sends it; a fact that cannot be written at once
// is lost.

#include <optional>
#include <string>
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::permission_telemetry {

enum class FolderScope { desktop, documents, downloads };

// "desktop", "documents", "downloads".
std::string_view folder_word(FolderScope folder);

struct Fact {
    std::string event;       // "checked" or "denied"
    std::string permission;  // "screen_recording", "accessibility", "automation", "files_and_folders", "notifications"
    std::optional<std::string> action;     // checked facts
    std::optional<std::string> operation;  // denied facts
    std::string status;
    std::optional<std::string> bundle_id;  // set by `report`
    std::optional<std::string> error_kind;
    std::optional<FolderScope> folder;
    std::optional<bool> request_pending;
    std::optional<bool> restart_required;
    std::optional<std::string> target;
};

// The fact's action for an operation word: "read", "request", "disable" and
// "repair" as they are, "openSettings" as "open_settings"; none for any
// other word (such an operation sends no fact).
std::optional<std::string> action(std::string_view word);

// The line's text (without LF): {"fact":{…},"type":"permission"}, keys in
// ascending byte order at both levels, absent fields left out except
// `bundleId`, which is null when there is none.
std::string line(const Fact& fact);

// Sets the fact's bundle identifier to the main bundle's and publishes the
// line; answers whether it was written. Any thread; never waits.
bool report(const shell::AppHandle& app, Fact fact);

}  // namespace wynd::permission_telemetry
