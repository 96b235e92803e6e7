#pragma once
// The canvas pane's records and checks: the surface (which host page drives
// the pane) and its check of a calling page, the target (which canvas the
// pane shows), the update a host page sends, and the rule that says which
// addresses are canvas editor pages.
//
// The readers take a JSON value and the JSON pointers of the members that
// occurred twice in the text it came from (base::json::parse_tracked), so a
// repeated key is refused; their messages name the key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/quick_look/rect.hpp"
#include "base/error.hpp"
#include "context/page_url.hpp"
#include "runtime/pane_target.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::marlo_pane {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view WRONG_SURFACE = "Open the MARLO canvas from Wynd\u2019s Board.";

// The host page that drives the pane: `Main` is the web view labelled
// `main` (the remote interface's canvas page), `Window` the one labelled
// `window` (the built-in interface's page).
class Surface {
public:
    enum Value : std::uint8_t { Main, Window };
    constexpr Surface(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The label of the surface's web view: "main" or "window".
    std::string_view label() const { return value_ == Main ? "main" : "window"; }

    // Which surface the calling web view is, when its page may drive the
    // pane: `main` must pass skin::require_cobalt_pane, `window`
    // skin::require_shell (their sentences pass through unchanged); any
    // other label is refused with WRONG_SURFACE.
    static Result<Surface> require(const shell::AppHandle& app, const shell::WebviewWindow& webview);

private:
    Value value_;
};

// The canvas target (canvas/marlo_pane/target.hpp) as {"cardId","conversationId","url"},
// in this order (cardId null when none).
Json to_json(const Target& target);

struct Warm {
    Target target;
};
struct Open {
    std::string session;
    std::optional<quick_look::CssViewportRect> bounds;
    Target target;
};
struct Position {
    std::string session;
    std::optional<quick_look::CssViewportRect> bounds;
};
struct Close {
    std::string session;
};
struct Reload {
    std::string session;
};
struct Release {};

using Update = std::variant<Warm, Open, Position, Close, Reload, Release>;

// The update's `mode` word.
std::string_view mode_of(const Update& update);

// `value` is the object; `pointer` its JSON pointer in the read ("" at the
// top); `repeated` the pointers of members given twice.
Result<Target> read_target(const Json& value, std::string_view pointer = "",
                           std::span<const std::string> repeated = {});
Result<Update> read_update(const Json& value, std::string_view pointer = "",
                           std::span<const std::string> repeated = {});

// The parsed address when `text` is a canvas editor page: https, a host of
// the editor (production, staging, or a preview host: prefix, one or more of
// a-z 0-9 "-", suffix), no credentials, no explicit port, the path
// "/projects/" and an id of 1 to 128 of A-Z a-z 0-9 "-" "_", no query (not
// even a bare "?") and no fragment. Nothing otherwise.
std::optional<context::Url> editor_url(std::string_view text);

// Whether `host` is one of the editor's hosts.
bool editor_host(std::string_view host);

}  // namespace wynd::marlo_pane
