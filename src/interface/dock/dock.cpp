#include "interface/dock/dock.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command_table.hpp"
#include "interface/skin/own_page.hpp"
#include "runtime/check_png.hpp"
#include "shell/app.hpp"

namespace wynd::dock {
namespace {

using Json = nlohmann::ordered_json;

Json json_of(const Dock& dock) {
    Json out;
    out["supported"] = true;
    out["custom"] = dock.icon.has_value();
    out["badge"] = dock.badge ? Json(*dock.badge) : Json(nullptr);
    return out;
}

bool blank(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!base::is_white_space(base::next_code_point(text, at))) return false;
    }
    return true;
}

// The page check every command applies first.
Status from_active_page(dispatch::Call& call) {
    auto webview = call.window();
    if (!webview) return base::fail(webview.error());
    auto page = skin::active_page(call.app(), *webview);
    if (!page) return base::fail(page.error());
    return base::ok();
}

}  // namespace

base::Guarded<Dock>& DOCK() {
    static base::Guarded<Dock> dock;
    return dock;
}

Result<Json> state() {
    auto held = DOCK().lock();
    if (!held) return base::fail(std::string(UNAVAILABLE));
    return json_of(**held);
}

Status apply(const shell::AppHandle& app, std::optional<std::span<const std::uint8_t>> png) {
    if (!app.is_main_thread()) return base::fail(std::string(ICON_OFF_MAIN));
    if (auto set = app.facilities().dock.set_icon(png); !set) {
        if (png) return base::fail(std::string(NOT_DRAWABLE));
        return set;
    }
    return base::ok();
}

Result<Json> set_icon(const shell::AppHandle& app, std::span<const std::uint8_t> png) {
    if (auto checked = check_png(png, ICON_SUBJECT); !checked) return base::fail(checked.error());
    {
        auto held = DOCK().lock();
        if (!held) return base::fail(std::string(UNAVAILABLE));
        auto& dock = **held;
        const bool same = dock.icon && std::ranges::equal(*dock.icon, png);
        if (!same) {
            if (auto applied = dock::apply(app, png); !applied) return base::fail(applied.error());
            dock.icon.emplace(png.begin(), png.end());
        }
    }
    return state();
}

Result<Json> reset_icon(const shell::AppHandle& app) {
    {
        auto held = DOCK().lock();
        if (!held) return base::fail(std::string(UNAVAILABLE));
        auto& dock = **held;
        if (dock.icon) {
            if (auto applied = dock::apply(app, std::nullopt); !applied) return base::fail(applied.error());
            dock.icon.reset();
        }
    }
    return state();
}

Result<Json> set_badge(const shell::AppHandle& app, const std::optional<std::string>& label) {
    std::optional<std::string> wanted = label && !blank(*label) ? label : std::nullopt;
    {
        auto held = DOCK().lock();
        if (!held) return base::fail(std::string(UNAVAILABLE));
        auto& dock = **held;
        if (dock.badge != wanted) {
            if (!app.is_main_thread()) return base::fail(std::string(BADGE_OFF_MAIN));
            if (auto set = app.facilities().dock.set_badge(wanted); !set) return base::fail(set.error());
            dock.badge = std::move(wanted);
        }
    }
    return state();
}

void reset(const shell::AppHandle& app) {
    (void)app.run_on_main_thread([app] {
        if (auto done = reset_icon(app); !done)
            base::write_stderr("Wynd could not restore its Dock icon: " + done.error() + "\n");
        if (auto done = set_badge(app, std::nullopt); !done)
            base::write_stderr("Wynd could not clear its Dock badge: " + done.error() + "\n");
    });
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"dock_read", Thread::main,
         [](dispatch::Call& call) {
             if (auto allowed = from_active_page(call); !allowed) return call.fail(allowed.error());
             call.answer(state());
         }},
        {"dock_set_icon", Thread::main,
         [](dispatch::Call& call) {
             if (auto allowed = from_active_page(call); !allowed) return call.fail(allowed.error());
             auto bytes = call.bytes(ICON_SUBJECT);
             if (!bytes) return call.fail(bytes.error());
             call.answer(set_icon(call.app(), *bytes));
         }},
        {"dock_reset_icon", Thread::main,
         [](dispatch::Call& call) {
             if (auto allowed = from_active_page(call); !allowed) return call.fail(allowed.error());
             call.answer(reset_icon(call.app()));
         }},
        {"dock_set_badge", Thread::main,
         [](dispatch::Call& call) {
             if (auto allowed = from_active_page(call); !allowed) return call.fail(allowed.error());
             auto label = call.optional_arg<std::string>("label");
             if (!label) return call.fail(label.error());
             call.answer(set_badge(call.app(), *label));
         }},
    };
}

}  // namespace wynd::dock
