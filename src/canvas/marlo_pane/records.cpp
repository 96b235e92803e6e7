#include "canvas/marlo_pane/records.hpp"

#include <algorithm>
#include <array>

#include <wynd/build_settings.hpp>

#include "runtime/interface_switch.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane {
namespace {

constexpr std::array<std::string_view, 6> kModes = {"warm", "open", "position", "close", "reload", "release"};

bool given_twice(std::span<const std::string> repeated, std::string_view pointer, std::string_view key) {
    const std::string member = std::string(pointer) + "/" + std::string(key);
    return std::ranges::find(repeated, member) != repeated.end();
}

// A record's member as a reader sees it.
class Members {
public:
    Members(const Json& value, std::string_view pointer, std::span<const std::string> repeated)
        : value_(value), pointer_(pointer), repeated_(repeated) {}

    // The member `key`; nullptr when absent. Refuses a key given twice.
    Result<const Json*> find(std::string_view key) const {
        if (given_twice(repeated_, pointer_, key)) return base::fail("duplicate field `" + std::string(key) + "`");
        auto found = value_.find(key);
        return found == value_.end() ? nullptr : &*found;
    }

    Result<std::string> text(std::string_view key) const {
        auto found = find(key);
        if (!found) return base::fail(found.error());
        if (*found == nullptr) return base::fail("missing field `" + std::string(key) + "`");
        if (!(*found)->is_string()) return base::fail(wrong_type(key, "a string"));
        return (*found)->get<std::string>();
    }

    // Absent and null are none.
    Result<std::optional<std::string>> optional_text(std::string_view key) const {
        auto found = find(key);
        if (!found) return base::fail(found.error());
        if (*found == nullptr || (*found)->is_null()) return std::optional<std::string>();
        if (!(*found)->is_string()) return base::fail(wrong_type(key, "a string or null"));
        return std::optional<std::string>((*found)->get<std::string>());
    }

    Result<std::optional<quick_look::CssViewportRect>> optional_rect(std::string_view key) const {
        auto found = find(key);
        if (!found) return base::fail(found.error());
        if (*found == nullptr || (*found)->is_null()) return std::optional<quick_look::CssViewportRect>();
        auto rect = quick_look::read_css_viewport_rect(**found, key, pointer_ + "/" + std::string(key), repeated_);
        if (!rect) return base::fail(rect.error());
        return std::optional<quick_look::CssViewportRect>(*rect);
    }

private:
    static std::string wrong_type(std::string_view key, std::string_view expected) {
        return "invalid type for `" + std::string(key) + "`, expected " + std::string(expected);
    }

    const Json& value_;
    std::string pointer_;
    std::span<const std::string> repeated_;
};

Result<Target> target_of(const Members& members) {
    auto card = members.optional_text("cardId");
    if (!card) return base::fail(card.error());
    auto conversation = members.text("conversationId");
    if (!conversation) return base::fail(conversation.error());
    auto url = members.text("url");
    if (!url) return base::fail(url.error());
    return Target{std::move(*url), std::move(*conversation), std::move(*card)};
}

std::string mode_list() {
    std::string list;
    for (auto mode : kModes) {
        if (!list.empty()) list += ", ";
        list += "`" + std::string(mode) + "`";
    }
    return list;
}

bool project_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

Result<Surface> Surface::require(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    if (webview.label() == "main") {
        if (auto checked = interface_switch().require_cobalt_pane(app, webview); !checked) return base::fail(checked.error());
        return Surface(Main);
    }
    if (webview.label() == "window") {
        if (auto checked = interface_switch().require_shell(app, webview); !checked) return base::fail(checked.error());
        return Surface(Window);
    }
    return base::fail(std::string(WRONG_SURFACE));
}

Json to_json(const Target& target) {
    Json out = Json::object();
    out["cardId"] = target.card_id ? Json(*target.card_id) : Json(nullptr);
    out["conversationId"] = target.conversation_id;
    out["url"] = target.url;
    return out;
}

std::string_view mode_of(const Update& update) { return kModes[update.index()]; }

Result<Target> read_target(const Json& value, std::string_view pointer, std::span<const std::string> repeated) {
    if (!value.is_object()) return base::fail("invalid type: expected a MARLO canvas target object");
    return target_of(Members(value, pointer, repeated));
}

Result<Update> read_update(const Json& value, std::string_view pointer, std::span<const std::string> repeated) {
    if (!value.is_object()) return base::fail("invalid type: expected a MARLO pane update object");
    const Members members(value, pointer, repeated);
    auto mode = members.text("mode");
    if (!mode) return base::fail(mode.error());
    const auto known = std::ranges::find(kModes, *mode);
    if (known == kModes.end())
        return base::fail("unknown variant `" + *mode + "`, expected one of " + mode_list());
    switch (known - kModes.begin()) {
        case 0: {
            auto target = target_of(members);
            if (!target) return base::fail(target.error());
            return Update(Warm{std::move(*target)});
        }
        case 1: {
            auto session = members.text("session");
            if (!session) return base::fail(session.error());
            auto bounds = members.optional_rect("bounds");
            if (!bounds) return base::fail(bounds.error());
            auto target = target_of(members);
            if (!target) return base::fail(target.error());
            return Update(Open{std::move(*session), *bounds, std::move(*target)});
        }
        case 2: {
            auto session = members.text("session");
            if (!session) return base::fail(session.error());
            auto bounds = members.optional_rect("bounds");
            if (!bounds) return base::fail(bounds.error());
            return Update(Position{std::move(*session), *bounds});
        }
        case 3: {
            auto session = members.text("session");
            if (!session) return base::fail(session.error());
            return Update(Close{std::move(*session)});
        }
        case 4: {
            auto session = members.text("session");
            if (!session) return base::fail(session.error());
            return Update(Reload{std::move(*session)});
        }
        default:
            return Update(Release{});
    }
}

bool editor_host(std::string_view host) {
    if (host == WYND_MARLO_EDITOR_HOST || host == WYND_MARLO_STAGING_HOST) return true;
    constexpr std::string_view prefix = WYND_MARLO_PREVIEW_PREFIX;
    constexpr std::string_view suffix = WYND_MARLO_PREVIEW_SUFFIX;
    if (host.size() <= prefix.size() + suffix.size() || !host.starts_with(prefix) || !host.ends_with(suffix))
        return false;
    const auto middle = host.substr(prefix.size(), host.size() - prefix.size() - suffix.size());
    return std::ranges::all_of(middle, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<context::Url> editor_url(std::string_view text) {
    auto url = context::read_url(text);
    if (!url || url->scheme != "https" || !url->host || url->has_credentials() || url->port) return std::nullopt;
    if (!editor_host(*url->host)) return std::nullopt;
    constexpr std::string_view projects = "/projects/";
    if (!url->path.starts_with(projects) || !project_id(std::string_view(url->path).substr(projects.size())))
        return std::nullopt;
    if (url->query || url->fragment) return std::nullopt;
    return url;
}

}  // namespace wynd::marlo_pane
