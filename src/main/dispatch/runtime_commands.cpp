#include "main/dispatch/runtime_commands.hpp"

#include "runtime/relay/relay.hpp"
#include "runtime/runtime_connection_command.hpp"
#include "runtime/runtime_proxy/fetch.hpp"

namespace wynd::dispatch {
namespace {

// A body that reads the whole request and answers a value or a sentence.
using RequestBody = Result<nlohmann::ordered_json> (*)(const shell::AppHandle&, const shell::InvokeRequest&);

Handler answering(RequestBody body) {
    return [body](Call& call) { call.answer(body(call.app(), call.request())); };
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

}  // namespace

std::vector<Command> runtime_commands() {
    Result<nlohmann::ordered_json> (*head)(const shell::AppHandle&) = relay::store_head;
    return {
        {"runtime_connection", Thread::async, answering(runtime_connection_command)},
        {"runtime_fetch", Thread::async, answering(runtime_proxy::runtime_fetch)},
        {"runtime_fetch_abort", Thread::main, answering(runtime_proxy::runtime_fetch_abort)},
        {"store_head", Thread::main, [head](Call& call) { call.answer(head(call.app())); }},
        {"store_read", Thread::main, with_key("initial", relay::store_read)},
        {"store_append", Thread::main, with_key("action", relay::store_append)},
        {"store_checkpoint", Thread::main, with_key("checkpoint", relay::store_checkpoint)},
    };
}

}  // namespace wynd::dispatch
