#include "main/dispatch/wiring.hpp"

#include <mutex>

#include "attachments/pickers.hpp"
#include "displays/displays.hpp"
#include "export_log/export_log.hpp"
#include "main/dispatch/command_table.hpp"
#include "main/dispatch/core_commands.hpp"
#include "main/dispatch/notification_commands.hpp"
#include "main/dispatch/permission_commands.hpp"
#include "main/dispatch/update_commands.hpp"
#include "main/runtime/runtime_connection_command.hpp"
#include "main/startup/commands.hpp"
#include "native_attachments/commands.hpp"
#include "relay/relay.hpp"
#include "runtime_proxy/fetch.hpp"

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

Status register_display_commands() { return register_body("render_frame_identity", render_frame_identity); }

}  // namespace

Status register_all_commands() {
    static std::once_flag once;
    static Status outcome = base::ok();
    std::call_once(once, [] {
        for (auto registration : {register_core_commands, register_runtime_commands, register_relay_commands,
                                  register_startup_commands, register_update_commands,
                                  register_permission_commands, register_notification_commands,
                                  register_display_commands, native_attachments::register_commands,
                                  attachments::register_commands, export_log::register_commands}) {
            if (auto wired = registration(); !wired) {
                outcome = wired;
                return;
            }
        }
    });
    return outcome;
}

}  // namespace wynd::dispatch
