#include "main/dispatch/wiring.hpp"

#include <mutex>

#include "canvas/marlo_pane/commands.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/annotation/annotation.hpp"
#include "exchange/attachments/pickers.hpp"
#include "exchange/capture/capture.hpp"
#include "exchange/export_log/export_log.hpp"
#include "exchange/files/commands.hpp"
#include "exchange/files/preview.hpp"
#include "exchange/native_attachments/commands.hpp"
#include "exchange/transfer/transfer.hpp"
#include "interface/connections/links.hpp"
#include "interface/dock/dock.hpp"
#include "interface/skin/commands.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "main/dispatch/core_commands.hpp"
#include "main/dispatch/menu_commands.hpp"
#include "main/dispatch/notification_commands.hpp"
#include "main/dispatch/permission_commands.hpp"
#include "main/dispatch/update_commands.hpp"
#include "main/runtime/runtime_connection_command.hpp"
#include "main/startup/commands.hpp"
#include "observation/network/online.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/commands.hpp"
#include "overlay/islands/islands.hpp"
#include "permissions/dictation/dictation.hpp"
#include "runtime/relay/relay.hpp"
#include "runtime/runtime_proxy/fetch.hpp"

namespace wynd::dispatch {
namespace {

// A body that reads the whole request and answers a value or a sentence.
using RequestBody = Result<nlohmann::ordered_json> (*)(const shell::AppHandle&, const shell::InvokeRequest&);

Handler answering(RequestBody body) {
    return [body](Call& call) { call.answer(body(call.app(), call.request())); };
}

Status register_runtime_commands() {
    for (auto [name, body] : {std::pair<const char*, RequestBody>{"runtime_connection", runtime_connection_command},
                              {"runtime_fetch", runtime_proxy::runtime_fetch},
                              {"runtime_fetch_abort", runtime_proxy::runtime_fetch_abort}}) {
        if (auto wired = register_body(name, answering(body)); !wired) return wired;
    }
    return base::ok();
}

// A body that takes the value of one key of the argument object (any JSON
// value, null included; the key itself is required).
using KeyBody = Result<nlohmann::ordered_json> (*)(const shell::AppHandle&, const nlohmann::ordered_json&);

Handler with_key(const char* key, KeyBody body) {
    return [key, body](Call& call) {
        auto value = call.arg<nlohmann::ordered_json>(key);
        if (!value) return call.fail(value.error());
        call.answer(body(call.app(), *value));
    };
}

Status register_relay_commands() {
    Result<nlohmann::ordered_json> (*head)(const shell::AppHandle&) = relay::store_head;
    std::pair<const char*, Handler> bodies[] = {
        {"store_head", [head](Call& call) { call.answer(head(call.app())); }},
        {"store_read", with_key("initial", relay::store_read)},
        {"store_append", with_key("action", relay::store_append)},
        {"store_checkpoint", with_key("checkpoint", relay::store_checkpoint)},
    };
    for (auto& [name, handler] : bodies) {
        if (auto wired = register_body(name, std::move(handler)); !wired) return wired;
    }
    return base::ok();
}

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
    auto id = call.arg<std::string>("id");
    if (!id) return call.fail(id.error());
    auto token = call.arg<std::string>("token");
    if (!token) return call.fail(token.error());
    auto label = call.window_label();
    if (!label) return call.fail(label.error());
    auto app = call.app();
    islands::on_main(
        app, [app, label = *label, id = *id, token = *token] { return islands::start_drag(app, label, id, token); },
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

Status register_display_commands() {
    std::pair<const char*, Handler> bodies[] = {
        {"render_frame_identity", render_frame_identity},
        {"render_frame_move", render_frame_move},
        {"focus_render_frame", focus_render_frame},
        {"display_facts", display_facts},
        {"islands_publish", islands_publish},
        {"islands_read", islands_read},
        {"islands_start_drag", islands_start_drag},
        {"islands_cancel_drag", islands_cancel_drag},
        {"islands_follow_pointer", islands_follow_pointer},
    };
    for (auto& [name, handler] : bodies) {
        if (auto wired = register_body(name, std::move(handler)); !wired) return wired;
    }
    return base::ok();
}

}  // namespace

Status register_all_commands() {
    static std::once_flag once;
    static Status outcome = base::ok();
    std::call_once(once, [] {
        for (auto registration : {register_core_commands, register_menu_commands, register_runtime_commands, register_relay_commands,
                                  register_startup_commands, register_update_commands,
                                  register_permission_commands, register_notification_commands,
                                  register_display_commands, native_attachments::register_commands,
                                  attachments::register_commands, export_log::register_commands,
                                  dictation::register_commands, marlo_pane::register_commands,
                                  files::register_commands, files::register_preview_commands,
                                  annotation::register_commands, network::register_commands,
                                  connections::register_commands, transfer::register_commands,
                                  skin::register_commands, dock::register_commands,
                                  capture::register_commands}) {
            if (auto wired = registration(); !wired) {
                outcome = wired;
                return;
            }
        }
    });
    return outcome;
}

}  // namespace wynd::dispatch
