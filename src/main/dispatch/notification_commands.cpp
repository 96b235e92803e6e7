// Every refusal and failure reaches the page as a plain string. The
// commands that ask the notification centre answer from a continuation once
// it has answered: their task ends at once, and a centre that never answers
// holds no thread.

#include "main/dispatch/notification_commands.hpp"

#include <memory>

#include "dispatch/command_table.hpp"
#include "interface/skin/own_page.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/experimental_ui.hpp"

namespace wynd::dispatch {
namespace {

namespace bridge = notifications::experimental_ui;

const std::string& caller_label(const Call& call) {
    const auto& request = call.request();
    return request.webview_label.empty() ? request.window_label : request.webview_label;
}

// The call, kept for the answer that comes once the notification centre
// has answered; the handler returns before that.
std::shared_ptr<Call> keep(Call& call) { return std::make_shared<Call>(std::move(call)); }

void answer_state(Call& call, const Result<notifications::State>& state) {
    if (!state) return call.fail(state.error());
    call.ok(state->to_json());
}

notifications::StateDone answering(Call& call) {
    return [pending = keep(call)](Result<notifications::State> state) { answer_state(*pending, state); };
}

Handler permission_word(const char* word) {
    return [word](Call& call) {
        auto allowed = skin::shell_or_page_url(call.app(), caller_label(call), call.request().url);
        if (!allowed) return call.fail(allowed.error());
        auto app = call.app();
        notifications::operate(app, word, answering(call));
    };
}

void notification_post(Call& call) {
    if (auto allowed = skin::check_active_page(call.app(), caller_label(call), call.request().url); !allowed)
        return call.fail(allowed.error());
    auto body = call.bytes("The notification");
    if (!body) return call.fail(body.error());
    auto pending = keep(call);
    bridge::notification_post(pending->app(), caller_label(*pending), pending->request().url, *body,
                              [pending](Result<std::string> posted) {
                                  if (!posted) return pending->fail(posted.error());
                                  Json reply = Json::object();
                                  reply["id"] = *posted;
                                  pending->ok(std::move(reply));
                              });
}

void notification_dismiss(Call& call) {
    auto ids = call.arg<Json>("ids");
    if (!ids) return call.fail(ids.error());
    std::vector<std::string> list;
    if (!ids->is_array()) return call.fail("The argument ids must be a list of texts.");
    for (const auto& one : *ids) {
        if (!one.is_string()) return call.fail("The argument ids must be a list of texts.");
        list.push_back(one.get<std::string>());
    }
    call.answer(bridge::notification_dismiss(call.app(), caller_label(call), call.request().url, list));
}

}  // namespace

std::vector<Command> notification_commands() {
    return {
        {"notification_permission_read", Thread::async, permission_word("read")},
        {"notification_permission_request", Thread::async, permission_word("request")},
        {"notification_permission_open_settings", Thread::async, permission_word("openSettings")},
        {"notification_post", Thread::async, notification_post},
        {"notification_read", Thread::async,
         [](Call& call) {
             auto app = call.app();
             auto label = caller_label(call);
             auto url = call.request().url;
             bridge::notification_read(app, label, url, answering(call));
         }},
        {"notification_request", Thread::async,
         [](Call& call) {
             auto app = call.app();
             auto label = caller_label(call);
             auto url = call.request().url;
             bridge::notification_request(app, label, url, answering(call));
         }},
        {"notification_dismiss", Thread::main, notification_dismiss},
    };
}

}  // namespace wynd::dispatch
