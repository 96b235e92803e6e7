#pragma once
// One notification a consumer posts, its action buttons and the user's
// response to it: the record, its reader (an object, or an array of the
// fields in order) and the checks a notification passes before it is filed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::notifications {

enum class Action { open, read };

// "open" or "read".
std::string_view word(Action action);

struct Notification {
    std::string id;
    std::string job;
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::optional<std::string> url;
    std::vector<Action> actions;
    std::string sound = "default";
};

// One user response, as a consumer receives it. JSON: `id`, `job`,
// `action`, `url` (null when absent).
struct Taken {
    std::string id;
    std::string job;
    Action action = Action::read;
    std::optional<std::string> url;

    nlohmann::ordered_json to_json() const;
};

// "default".
std::string_view default_sound();

// The sound a notification plays.
struct Sound {
    enum class Kind { system_default, none, named };
    Kind kind = Kind::system_default;
    std::string name;  // for `named`: one of the system sounds
};

// "default", "none" or one of the fourteen system sounds, compared exactly;
// anything else fails naming the fourteen.
Result<Sound> sound_of(std::string_view name);

// Reads a notification from JSON text: an object (unknown keys ignored, a
// key given twice refused) or an array of at most eight values in field
// order, the first three present. The failure is the reader's description.
Result<Notification> read(std::string_view text);
// The same for a value already read; `repeated` lists the JSON pointers of
// keys the text gave twice (relative to the value).
Result<Notification> read_value(const nlohmann::ordered_json& value, const std::vector<std::string>& repeated = {});

// The checks, in order, stopping at the first fault: id, job, title,
// subtitle, body, link, sound, then the picture when given.
Status check(const Notification& notification, std::optional<std::span<const std::uint8_t>> picture);

// The number of Unicode characters in UTF-8 text.
std::size_t code_points(std::string_view text);

}  // namespace wynd::notifications
