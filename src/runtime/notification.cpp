#include "runtime/notification.hpp"

#include <array>
#include <boost/url/parse.hpp>

#include "base/json.hpp"
#include "context/release_channel/channels.hpp"
#include "runtime/check_png.hpp"

namespace wynd::notifications {
namespace {

constexpr std::array<std::string_view, 14> SYSTEM_SOUNDS = {
    "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink"};

constexpr std::array<std::string_view, 8> FIELDS = {"id", "job", "title", "subtitle", "body", "url", "actions", "sound"};

constexpr std::size_t SHORT_LIMIT = 200;
constexpr std::size_t BODY_LIMIT = 1000;

// The code points of valid UTF-8 text, one at a time.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        out.push_back(value);
        at += length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool blank(std::string_view text) {
    for (char32_t c : decode(text))
        if (!is_white_space(c)) return false;
    return true;
}

Status check_required(std::string_view field, const std::string& value) {
    if (blank(value)) return base::fail("A notification needs a " + std::string(field) + ".");
    if (code_points(value) > SHORT_LIMIT)
        return base::fail("A notification's " + std::string(field) + " is at most " + std::to_string(SHORT_LIMIT) +
                          " characters.");
    return base::ok();
}

std::string type_fault(std::string_view field, std::string_view expected) {
    return "invalid type for `" + std::string(field) + "`: expected " + std::string(expected);
}

using Json = nlohmann::ordered_json;

Result<std::string> text_of(std::string_view field, const Json& value) {
    if (!value.is_string()) return base::fail(type_fault(field, "a string"));
    return value.get<std::string>();
}

Result<std::optional<std::string>> optional_text_of(std::string_view field, const Json& value) {
    if (value.is_null()) return std::optional<std::string>{};
    auto text = text_of(field, value);
    if (!text) return base::fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

Result<std::vector<Action>> actions_of(const Json& value) {
    if (!value.is_array()) return base::fail(type_fault("actions", "a list of actions"));
    std::vector<Action> out;
    for (const auto& one : value) {
        if (!one.is_string()) return base::fail(type_fault("actions", "a list of actions"));
        const auto& text = one.get_ref<const std::string&>();
        if (text == "open") out.push_back(Action::open);
        else if (text == "read") out.push_back(Action::read);
        else return base::fail("unknown variant `" + text + "`, expected `open` or `read`");
    }
    return out;
}

// Stores field number `index` of the record from `value`.
Status store(Notification& into, std::size_t index, const Json& value) {
    auto field = FIELDS[index];
    switch (index) {
        case 0:
        case 1:
        case 2: {
            auto text = text_of(field, value);
            if (!text) return base::fail(text.error());
            (index == 0 ? into.id : index == 1 ? into.job : into.title) = std::move(*text);
            return base::ok();
        }
        case 3:
        case 5: {
            auto text = optional_text_of(field, value);
            if (!text) return base::fail(text.error());
            (index == 3 ? into.subtitle : into.url) = std::move(*text);
            return base::ok();
        }
        case 4:
        case 7: {
            auto text = text_of(field, value);
            if (!text) return base::fail(text.error());
            (index == 4 ? into.body : into.sound) = std::move(*text);
            return base::ok();
        }
        default: {
            auto actions = actions_of(value);
            if (!actions) return base::fail(actions.error());
            into.actions = std::move(*actions);
            return base::ok();
        }
    }
}

}  // namespace

std::string_view word(Action action) { return action == Action::open ? "open" : "read"; }

Json Taken::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["job"] = job;
    out["action"] = word(action);
    out["url"] = url ? Json(*url) : Json(nullptr);
    return out;
}

std::string_view default_sound() { return "default"; }

Result<Sound> sound_of(std::string_view name) {
    if (name == "default") return Sound{Sound::Kind::system_default, {}};
    if (name == "none") return Sound{Sound::Kind::none, {}};
    for (auto one : SYSTEM_SOUNDS)
        if (one == name) return Sound{Sound::Kind::named, std::string(one)};
    std::string names;
    for (auto one : SYSTEM_SOUNDS) names += (names.empty() ? "" : ", ") + std::string(one);
    return base::fail("A notification's sound is default, none, or one of " + names + ".");
}

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

Result<Notification> read(std::string_view text) {
    auto parsed = base::json::parse_tracked(text);
    if (!parsed) return base::fail(parsed.error());
    return read_value(parsed->value, parsed->repeated);
}

Result<Notification> read_value(const Json& value, const std::vector<std::string>& repeated) {
    Notification out;
    if (value.is_array()) {
        if (value.size() < 3)
            return base::fail("missing field `" + std::string(FIELDS[value.size()]) + "`");
        if (value.size() > FIELDS.size())
            return base::fail("invalid length " + std::to_string(value.size()) + ", expected at most 8 elements");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto stored = store(out, i, value[i]); !stored) return base::fail(stored.error());
        return out;
    }
    if (!value.is_object()) return base::fail("invalid type: expected a notification object or array");
    for (const auto& pointer : repeated) {
        // Only the record's own keys matter; a key repeated deeper sits in
        // a value that is refused for its type anyway.
        auto name = pointer.substr(1);
        if (name.find('/') != std::string::npos) continue;
        for (auto field : FIELDS)
            if (field == name) return base::fail("duplicate field `" + name + "`");
    }
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        auto found = value.find(std::string(FIELDS[i]));
        if (found == value.end()) {
            if (i < 3) return base::fail("missing field `" + std::string(FIELDS[i]) + "`");
            continue;
        }
        if (auto stored = store(out, i, *found); !stored) return base::fail(stored.error());
    }
    return out;
}

Status check(const Notification& notification, std::optional<std::span<const std::uint8_t>> picture) {
    if (auto fine = check_required("id", notification.id); !fine) return fine;
    if (auto fine = check_required("job", notification.job); !fine) return fine;
    if (auto fine = check_required("title", notification.title); !fine) return fine;
    if (notification.subtitle && code_points(*notification.subtitle) > SHORT_LIMIT)
        return base::fail("A notification's subtitle is at most " + std::to_string(SHORT_LIMIT) + " characters.");
    if (code_points(notification.body) > BODY_LIMIT)
        return base::fail("A notification's body is at most " + std::to_string(BODY_LIMIT) + " characters.");
    if (notification.url) {
        auto parsed = boost::urls::parse_uri(*notification.url);
        if (!parsed) return base::fail("A notification's link is not an address: " + parsed.error().message());
        if (!release_channel::accepts_scheme(parsed->scheme()))
            return base::fail("A notification opens an " + std::string(release_channel::scheme()) + ":// link only.");
    }
    if (auto sound = sound_of(notification.sound); !sound) return base::fail(sound.error());
    if (picture) {
        if (auto size = dock::check_png(*picture, "The notification's picture"); !size) return base::fail(size.error());
    }
    return base::ok();
}

}  // namespace wynd::notifications
