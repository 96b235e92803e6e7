#include "main/dispatch/core_commands.hpp"

#include "acknowledgements/shown.hpp"
#include "links/links.hpp"
#include "main/dispatch/command_table.hpp"
#include "marlo_simulate/stub.hpp"
#include "release_channel/channels.hpp"
#include "release_grants/current.hpp"
#include "skin/preference.hpp"
#include "skin/switcher.hpp"
#include "wynd_window/main_window.hpp"
#include "wynd_window/presence.hpp"
#include "wynd_window/traffic_lights.hpp"

namespace wynd::dispatch {
namespace {

// Offered with the developer simulation switch and the stub both on, or when
// the account holds the grant. The stub is only asked when the switch is on.
void developer_menu(Call& call) {
    if (release_channel::feature_enabled("marloSimulate") && marlo_simulate::stub_on(call.app())) {
        call.ok(true);
        return;
    }
    call.ok(release_grants::current(call.app()).developer_menu);
}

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
    auto open = call.arg<bool>("open");
    if (!open) return call.fail(open.error());
    auto focus = call.optional_arg<bool>("focus");
    if (!focus) return call.fail(focus.error());
    call.answer(wynd_window::window_set_open(call.app(), *window, *open, *focus));
}

// This desktop's windows have no separate title-bar buttons to measure.
void window_traffic_lights(Call& call) {
    auto window = call.window_label();
    if (!window) return call.fail(window.error());
    if (*window != "window") return call.fail("Only Window reads its own traffic lights");
    call.ok();
}

void window_report_display_failure(Call& call) {
    auto window = call.window_label();
    if (!window) return call.fail(window.error());
    if (*window != "window") return call.fail("Only Window reports its own display failure");
    if (!skin::current(call.app()) && !skin::TRANSITIONING.load())
        wynd_window::health::report_display_failure(call.app());
    call.ok();
}

void link_read(Call& call) {
    auto window = call.window();
    if (!window) return call.fail(window.error());
    call.answer(links::link_read(call.app(), *window));
}

}  // namespace

Status register_core_commands() {
    for (auto [name, handler] : {std::pair<std::string_view, Handler>{"developer_menu", developer_menu},
                                 {"acknowledgements_shown", acknowledgements_shown},
                                 {"window_set_traffic_lights_dimmed", window_set_traffic_lights_dimmed},
                                 {"window_presence_followed", window_presence_followed},
                                 {"window_set_open", window_set_open},
                                 {"window_traffic_lights", window_traffic_lights},
                                 {"window_report_display_failure", window_report_display_failure},
                                 {"link_read", link_read}}) {
        if (auto wired = register_body(name, std::move(handler)); !wired) return wired;
    }
    return base::ok();
}

}  // namespace wynd::dispatch
