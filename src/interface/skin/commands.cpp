#include "interface/skin/commands.hpp"

#include <memory>

#include "dispatch/call.hpp"
#include "dispatch/command_table.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/address.hpp"
#include "overlay/displays/macos.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::skin {
namespace {

using Json = nlohmann::ordered_json;

Result<Json> snapshot_json(Result<Snapshot> snapshot) {
    if (!snapshot) return base::fail(snapshot.error());
    return to_json(*snapshot);
}

// Answers the call once, possibly in a later main-thread turn.
Done answer_later(dispatch::Call& call) {
    auto responder = std::make_shared<shell::Responder>(std::move(call.responder()));
    return [responder](Result<Snapshot> snapshot) {
        if (snapshot) responder->ok(to_json(*snapshot));
        else responder->err(std::move(snapshot.error()));
    };
}

// The first two checks of the commands that switch: feature, then page.
Status feature_and_page(dispatch::Call& call, bool active_page_only) {
    if (!channel_feature("alphaUi")) return base::fail(std::string(CHANNEL_UNAVAILABLE));
    auto webview = call.window();
    if (!webview) return base::fail(webview.error());
    auto page = active_page_only ? active_page(call.app(), *webview) : shell_or_page_url(call.app(), *webview);
    if (!page) return base::fail(page.error());
    return base::ok();
}

Status switch_check() {
    if (TRANSITIONING.load()) return base::fail(std::string(SWITCHING_REFUSAL));
    return base::ok();
}

void skin_read(dispatch::Call& call) {
    if (auto checked = feature_and_page(call, false); !checked) return call.fail(checked.error());
    call.answer(snapshot_json(read(call.app())));
}

void skin_load(dispatch::Call& call) {
    auto url = call.arg<std::string>("url");
    if (!url) return call.fail(url.error());
    if (auto checked = feature_and_page(call, false); !checked) return call.fail(checked.error());
    if (auto free = switch_check(); !free) return call.fail(free.error());
    const auto app = call.app();
    const bool was_active = is_active(app);
    auto done = answer_later(call);
    activate(app, *url, [app, was_active, text = *url, done](Result<Snapshot> result) {
        if (!result && !was_active && !is_active(app)) {
            if (auto held = app.state<Experimental>().state.lock()) {
                std::string_view trimmed = text;
                auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
                while (!trimmed.empty() && blank(trimmed.front())) trimmed.remove_prefix(1);
                while (!trimmed.empty() && blank(trimmed.back())) trimmed.remove_suffix(1);
                (*held)->url = std::string(trimmed);
                (*held)->error = result.error();
                (void)app.state<Experimental>().save(**held);
            }
        }
        done(std::move(result));
    });
}

void skin_reset(dispatch::Call& call) {
    if (auto checked = feature_and_page(call, false); !checked) return call.fail(checked.error());
    if (auto free = switch_check(); !free) return call.fail(free.error());
    select(call.app(), answer_later(call));
}

Result<Snapshot> theme_body(const shell::AppHandle& app, const std::string& theme) {
    if (!valid_theme(theme)) return base::fail(std::string(INVALID_THEME));
    std::string themed;
    {
        auto held = app.state<Experimental>().state.lock();
        if (!held) return base::fail(std::string(STATE_UNAVAILABLE));
        auto address = skin_url((*held)->url);
        if (!address) return base::fail(address.error());
        std::string_view path = address->path;
        while (path.ends_with('/')) path.remove_suffix(1);
        if (path != "/cobalt") return base::fail(std::string(NOT_COBALT));
        themed = with_theme(*address, theme);
    }
    if (auto marked = mark_active(app, themed); !marked) return base::fail(marked.error());
    return read(app);
}

void skin_theme(dispatch::Call& call) {
    auto theme = call.arg<std::string>("theme");
    if (!theme) return call.fail(theme.error());
    if (auto checked = feature_and_page(call, true); !checked) return call.fail(checked.error());
    if (auto free = switch_check(); !free) return call.fail(free.error());
    call.answer(snapshot_json(theme_body(call.app(), *theme)));
}

void experimental_ui(dispatch::Call& call) {
    auto enabled = call.optional_arg<bool>("enabled");
    if (!enabled) return call.fail(enabled.error());
    auto webview = call.window();
    if (!webview) return call.fail(webview.error());
    if (auto page = shell_or_page_url(call.app(), *webview); !page) return call.fail(page.error());
    auto responder = std::make_shared<shell::Responder>(std::move(call.responder()));
    host_command(call.app(), *enabled, [responder](Result<Json> answer) {
        if (answer) responder->ok(std::move(*answer));
        else responder->err(std::move(answer.error()));
    });
}

Result<Json> pinned_json(const shell::AppHandle& app, const std::string& label) {
    auto window = displays::macos::native(app, label);
    if (!window) return base::fail(window.error());
    const bool pinned = window->attributes.level >= displays::macos::FLOATING_LEVEL &&
                        (window->attributes.behaviour & displays::macos::JOINS_ALL_SPACES) != 0;
    return Json{{"pinned", pinned}};
}

// The calling window's label once the caller passed the active-page check.
Result<std::string> active_caller(dispatch::Call& call) {
    auto webview = call.window();
    if (!webview) return base::fail(webview.error());
    if (auto page = active_page(call.app(), *webview); !page) return base::fail(page.error());
    return call.window_label();
}

void window_read(dispatch::Call& call) {
    auto label = active_caller(call);
    if (!label) return call.fail(label.error());
    call.answer(pinned_json(call.app(), *label));
}

void window_set_pinned(dispatch::Call& call) {
    auto pinned = call.arg<bool>("pinned");
    if (!pinned) return call.fail(pinned.error());
    auto label = active_caller(call);
    if (!label) return call.fail(label.error());
    if (auto set = displays::macos::set_floating(call.app(), *label, *pinned); !set) return call.fail(set.error());
    call.answer(pinned_json(call.app(), *label));
}

}  // namespace

bool valid_theme(std::string_view theme) {
    if (theme.empty() || theme.size() > 80) return false;
    for (char c : theme) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

void select(const shell::AppHandle& app, Done done) {
    if (!channel_feature("alphaUi")) return done(base::fail(std::string(CHANNEL_UNAVAILABLE)));
    if (TRANSITIONING.load()) return done(base::fail(std::string(SWITCHING_REFUSAL)));
    if (current(app)) return done(restore(app));
    auto snapshot = read(app);
    if (!snapshot) return done(base::fail(snapshot.error()));
    if (snapshot->selected == Skin::lantern) return done(app.state<Experimental>().reset_to());
    done(restore(app));
}

void set_experimental(const shell::AppHandle& app, bool on, Done done) {
    if (update_enforcement::is_blocked(app)) return done(base::fail(std::string(UPDATE_REQUIRED)));
    if (!channel_feature("alphaUi")) return done(base::fail(std::string(CHANNEL_UNAVAILABLE)));
    if (TRANSITIONING.load()) return done(base::fail(std::string(SWITCHING_REFUSAL)));
    if (!on) return select(app, std::move(done));
    auto snapshot = read(app);
    if (snapshot && snapshot->selected != Skin::lantern && is_active(app)) return done(read(app));
    activate(app, default_address(), std::move(done));
}

Json status_object(const shell::AppHandle& app, const Snapshot& snapshot) {
    const bool available = release_grants::current(app).alpha_ui;
    Json out;
    out["available"] = available;
    out["enabled"] = snapshot.enabled;
    out["error"] = snapshot.error ? Json(*snapshot.error) : Json(nullptr);
    out["phase"] = snapshot.phase;
    out["uncertain"] = available ? false : release_grants::uncertain(app);
    return out;
}

void host_command(const shell::AppHandle& app, std::optional<bool> on, StatusDone done) {
    if (!channel_feature("alphaUi")) return done(base::fail(std::string(CHANNEL_UNAVAILABLE)));
    auto finish = [app, done = std::move(done)](Result<Snapshot> snapshot) {
        if (!snapshot) return done(base::fail(snapshot.error()));
        done(status_object(app, *snapshot));
    };
    if (!on) return finish(read(app));
    set_experimental(app, *on, std::move(finish));
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"skin_read", Thread::main, skin_read},
        {"skin_load", Thread::main, skin_load},
        {"skin_reset", Thread::main, skin_reset},
        {"skin_theme", Thread::main, skin_theme},
        {"experimental_ui", Thread::main, experimental_ui},
        {"window_read", Thread::main, window_read},
        {"window_set_pinned", Thread::main, window_set_pinned},
    };
}

}  // namespace wynd::skin
