#include "main/dispatch/core_commands.hpp"

#include <memory>
#include <optional>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "interface/acknowledgements/acknowledgements.hpp"
#include "interface/acknowledgements/shown.hpp"
#include "interface/appearance/appearance.hpp"
#include "interface/links/links.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "interface/wynd_window/presence.hpp"
#include "interface/wynd_window/traffic_lights.hpp"

namespace wynd::dispatch {
namespace {

// The rule of the Developer menu itself.
void developer_menu(Call& call) { call.ok(menu::developer_granted(call.app())); }

void acknowledgements_shown(Call& call) {
    auto open = call.arg<bool>("open");
    if (!open) return call.fail(open.error());
    acknowledgements::SHOWN.store(*open, std::memory_order_release);
    call.ok();
}

void window_set_traffic_lights_dimmed(Call& call) {
    auto window = call.window_label();
    if (!window) return call.fail(window.error());
    auto dimmed = call.arg<bool>("dimmed");
    if (!dimmed) return call.fail(dimmed.error());
    call.answer(wynd_window::window_set_traffic_lights_dimmed(call.app(), *window, *dimmed));
}

void window_presence_followed(Call& call) { call.ok(wynd_window::window_presence_followed()); }

void window_set_open(Call& call) {
    auto window = call.window_label();
    if (!window) return call.fail(window.error());
    auto args = call.args(arg<bool>("open"), optional_arg<bool>("focus"));
    if (!args) return call.fail(args.error());
    auto& [open, focus] = *args;
    call.answer(wynd_window::window_set_open(call.app(), *window, open, focus));
}

// Answers from the blocking pool: the body waits up to 2 s for the main
// thread. The task lets go of the application before it answers, so a page
// that ends the application on the answer never leaves the last handle on
// the pool thread.
template <class F>
void on_blocking_pool(Call& call, F body) {
    base::Executor::global().spawn_blocking(
        [app = std::optional<shell::AppHandle>(call.app()),
         responder = std::make_shared<shell::Responder>(std::move(call.responder())), body = std::move(body)]() mutable {
            Result<Json> answer = body(*app);
            app.reset();
            if (answer) responder->ok(std::move(*answer));
            else responder->err(std::move(answer.error()));
        });
}

void window_traffic_lights(Call& call) {
    auto window = call.window_label();
    if (!window) return call.fail(window.error());
    on_blocking_pool(call, [label = *window](const shell::AppHandle& app) -> Result<Json> {
        auto lights = wynd_window::window_traffic_lights(app, label);
        if (!lights) return std::unexpected(lights.error());
        return *lights ? (*lights)->to_json() : Json(nullptr);
    });
}

void window_presence(Call& call) {
    on_blocking_pool(call, [](const shell::AppHandle& app) -> Result<Json> {
        auto presence = wynd_window::window_presence(app);
        if (!presence) return std::unexpected(presence.error());
        return Json(std::string(wynd_window::to_string(*presence)));
    });
}

void window_display(Call& call) {
    on_blocking_pool(call, [](const shell::AppHandle& app) -> Result<Json> {
        auto display = wynd_window::window_display(app);
        if (!display) return std::unexpected(display.error());
        return *display ? Json(**display) : Json(nullptr);
    });
}

void window_report_display_failure(Call& call) {
    auto window = call.window_label();
    if (!window) return call.fail(window.error());
    if (*window != "window") return call.fail("Only Window reports its own display failure");
    if (!skin::current(call.app()) && !skin::TRANSITIONING.load())
        wynd_window::health::report_display_failure(call.app());
    call.ok();
}

// Answered once the file has been read; this task ends now.
void read_acknowledgements(Call& call) {
    auto pending = std::make_shared<Call>(std::move(call));
    acknowledgements::read_acknowledgements([pending](Result<std::string> text) {
        if (!text) return pending->fail(text.error());
        pending->ok(std::move(*text));
    });
}

void appearance_read(Call& call) { call.answer(appearance::appearance_read(call.app())); }

void appearance_set(Call& call) {
    auto value = call.arg<std::string>("appearance");
    if (!value) return call.fail(value.error());
    call.answer(appearance::appearance_set(call.app(), *value));
}

void link_read(Call& call) {
    auto window = call.window();
    if (!window) return call.fail(window.error());
    call.answer(links::link_read(call.app(), *window));
}

}  // namespace

std::vector<Command> core_commands() {
    return {
        {"developer_menu", Thread::main, developer_menu},
        {"acknowledgements_shown", Thread::main, acknowledgements_shown},
        {"window_set_traffic_lights_dimmed", Thread::main, window_set_traffic_lights_dimmed},
        {"window_presence_followed", Thread::main, window_presence_followed},
        {"window_set_open", Thread::main, window_set_open},
        {"window_traffic_lights", Thread::async, window_traffic_lights},
        {"window_presence", Thread::async, window_presence},
        {"window_display", Thread::async, window_display},
        {"window_report_display_failure", Thread::main, window_report_display_failure},
        {"read_acknowledgements", Thread::async, read_acknowledgements},
        {"appearance_read", Thread::main, appearance_read},
        {"appearance_set", Thread::main, appearance_set},
        {"link_read", Thread::main, link_read},
    };
}

}  // namespace wynd::dispatch
