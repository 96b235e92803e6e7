#include "main/dispatch/display_commands.hpp"

#include <memory>

#include "interface/wynd_window/main_window.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/commands.hpp"
#include "overlay/islands/islands.hpp"

namespace wynd::dispatch {
namespace {

// The calling frame's identity; answered on the main thread.
void render_frame_identity(Call& call) {
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    auto identity = displays::render_frame_identity(call.app(), *label);
    if (!identity) return call.fail(identity.error());
    call.ok(*identity);
}

// Hands an island body's result to the call from the waiting worker.
islands::Answer answer_call(Call& call) {
    auto responder = std::make_shared<shell::Responder>(std::move(call.responder()));
    return [responder](Result<Json> result) {
        if (result) responder->ok(std::move(*result));
        else responder->err(std::move(result.error()));
    };
}

void islands_publish(Call& call) {
    auto regions_value = call.arg<Json>("regions");
    if (!regions_value) return call.fail(regions_value.error());
    auto regions = islands::read_regions(*regions_value, call.repeated());
    if (!regions) return call.fail(regions.error());
    auto revision = call.optional_arg<std::uint64_t>("revision");
    if (!revision) return call.fail(revision.error());
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    auto app = call.app();
    islands::on_main(
        app, [app, label = *label, regions = std::move(*regions), revision = *revision] {
            return islands::publish(app, label, regions, revision);
        },
        answer_call(call));
}

void islands_read(Call& call) {
    auto regions_value = call.optional_arg<Json>("regions");
    if (!regions_value) return call.fail(regions_value.error());
    std::optional<std::vector<islands::IslandPublication>> regions;
    if (*regions_value) {
        auto read = islands::read_regions(**regions_value, call.repeated());
        if (!read) return call.fail(read.error());
        regions = std::move(*read);
    }
    auto app = call.app();
    islands::on_main(app, [app, regions = std::move(regions)] { return islands::read(app, regions); },
                     answer_call(call));
}

void islands_start_drag(Call& call) {
    auto args = call.args(arg<std::string>("id"), arg<std::string>("token"));
    if (!args) return call.fail(args.error());
    auto& [id, token] = *args;
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    auto app = call.app();
    islands::on_main(
        app, [app, label = *label, id = std::move(id), token = std::move(token)] { return islands::start_drag(app, label, id, token); },
        answer_call(call));
}

void islands_cancel_drag(Call& call) {
    auto token = call.arg<std::string>("token");
    if (!token) return call.fail(token.error());
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    auto app = call.app();
    islands::on_main(app, [app, label = *label, token = *token] { return islands::cancel_drag(app, label, token); },
                     answer_call(call));
}

void islands_follow_pointer(Call& call) {
    auto follows = call.arg<bool>("follows");
    if (!follows) return call.fail(follows.error());
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    islands::follow_pointer(call.app(), *label, *follows);
    call.ok();
}

void render_frame_move(Call& call) {
    auto display = call.arg<std::string>("displayId");
    if (!display) return call.fail(display.error());
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    call.answer(displays::render_frame_move(call.app(), *label, *display));
}

void focus_render_frame(Call& call) {
    auto kind_value = call.arg<Json>("kind");
    if (!kind_value) return call.fail(kind_value.error());
    auto kind = displays::registry::read_kind(*kind_value);
    if (!kind) return call.fail(kind.error());
    call.answer(displays::focus_render_frame(call.app(), *kind, wynd_window::focus));
}

void display_facts(Call& call) { call.answer(displays::macos::display_facts_command(call.app())); }

}  // namespace

std::vector<Command> display_commands() {
    return {
        {"render_frame_identity", Thread::main, render_frame_identity},
        {"render_frame_move", Thread::main, render_frame_move},
        {"focus_render_frame", Thread::main, focus_render_frame},
        {"display_facts", Thread::async, display_facts},
        {"islands_publish", Thread::async, islands_publish},
        {"islands_read", Thread::async, islands_read},
        {"islands_start_drag", Thread::async, islands_start_drag},
        {"islands_cancel_drag", Thread::async, islands_cancel_drag},
        {"islands_follow_pointer", Thread::main, islands_follow_pointer},
    };
}

}  // namespace wynd::dispatch
