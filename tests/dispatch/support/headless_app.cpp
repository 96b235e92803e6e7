#include "headless_app.hpp"

#include "context/access_check.hpp"
#include "main/dispatch/raw_commands.hpp"
#include "shell/core.hpp"

namespace wynd::testing {
namespace {

Answer make_answer() {
    Answer answer;
    answer.promise = std::make_shared<std::promise<shell::InvokeResponse>>();
    answer.future = answer.promise->get_future();
    return answer;
}

shell::Invoke make_invoke(shell::InvokeRequest request, const Answer& answer) {
    std::string command = request.command;
    auto promise = answer.promise;
    return shell::Invoke{std::move(request),
                         shell::Responder(command, [promise](shell::InvokeResponse response) {
                             promise->set_value(std::move(response));
                         })};
}

}  // namespace

shell::InvokeResponse Answer::get() {
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return shell::InvokeResponse::error("(no answer within 5 s)");
    return future.get();
}

DispatchApp::DispatchApp() {
    auto binding = std::make_shared<AppBinding>();
    built_.start_app(shell::Builder()
                         .invoke_handler(commands(binding))
                         .access_check(context::make_access_check(
                             std::shared_ptr<const context::GrantTable>(&context::builtin_grant_table(),
                                                                       [](const context::GrantTable*) {}))));
    binding->bind(*built_.app);
}

DispatchApp::~DispatchApp() = default;

shell::InvokeRequest DispatchApp::request(std::string command, shell::Body payload, std::string window,
                                          std::string url) {
    shell::InvokeRequest request;
    request.command = std::move(command);
    request.payload = std::move(payload);
    request.window_label = window;
    request.webview_label = std::move(window);
    request.url = std::move(url);
    return request;
}

Answer DispatchApp::dispatch(shell::InvokeRequest request) const {
    Answer answer = make_answer();
    shell::Invoke call = make_invoke(std::move(request), answer);
    answer.handled = raw_commands(*built_.app, call);
    answer.untouched = static_cast<bool>(call.responder) && !call.responder.answered();
    return answer;
}

Answer DispatchApp::gate(shell::InvokeRequest request) const {
    Answer answer = make_answer();
    shell::Invoke call = make_invoke(std::move(request), answer);
    answer.handled = update_required_gate(*built_.app, call);
    answer.untouched = static_cast<bool>(call.responder) && !call.responder.answered();
    return answer;
}

Answer DispatchApp::bridge(shell::InvokeRequest request) const {
    Answer answer = make_answer();
    std::string command = request.command;
    auto promise = answer.promise;
    built_.app->core()->on_invoke(std::move(request),
                                  shell::Responder(command, [promise](shell::InvokeResponse response) {
                                      promise->set_value(std::move(response));
                                  }));
    answer.handled = true;
    return answer;
}

}  // namespace wynd::testing
