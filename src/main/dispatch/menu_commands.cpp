#include "main/dispatch/menu_commands.hpp"

#include "dispatch/command_table.hpp"
#include "interface/edit_history/edit_history.hpp"
#include "interface/edit_menu_dimming/dimming.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/menu_bar/state.hpp"

namespace wynd::dispatch {
namespace {

// Runs on the main thread inside the dispatcher.
void menu_render(Call& call) {
    const auto* arguments = call.request().json();
    if (!arguments) return call.fail("The arguments of menu_render must be an object.");
    auto request = menu::read_render_request(*arguments);
    if (!request) return call.fail(request.error());
    call.answer(menu::menu_render(call.app(), call.request().webview_label, *request));
}

void menu_quit(Call& call) {
    menu::menu_quit(call.app());
    call.ok();
}

void menu_bar_read(Call& call) {
    auto window = call.window();
    if (!window) return call.fail(window.error());
    auto state = menu_bar::menu_bar_read(call.app(), *window);
    if (!state) return call.fail(state.error());
    call.ok(menu_bar::to_json(*state));
}

void menu_edit_owner(Call& call) {
    auto board = call.arg<bool>("board");
    if (!board) return call.fail(board.error());
    call.answer(edit_history::heard(call.app(), call.request().webview_label, *board));
}

void menu_edit_steps(Call& call) {
    auto args = call.args(optional_arg<bool>("undo"), optional_arg<bool>("redo"));
    if (!args) return call.fail(args.error());
    auto& [undo, redo] = *args;
    call.answer(edit_menu_dimming::heard(call.app(), call.request().webview_label, {undo, redo}));
}

}  // namespace

std::vector<Command> menu_commands() {
    return {
        {"menu_render", Thread::main, menu_render},
        {"menu_quit", Thread::main, menu_quit},
        {"menu_bar_read", Thread::main, menu_bar_read},
        {"menu_edit_owner", Thread::main, menu_edit_owner},
        {"menu_edit_steps", Thread::main, menu_edit_steps},
    };
}

}  // namespace wynd::dispatch
