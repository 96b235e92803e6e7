#include "interface/connections/links.hpp"

#include <memory>

#include "app/opener/opener.hpp"
#include "base/exec/executor.hpp"
#include "context/dev_origin.hpp"
#include "context/own_origins.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command_table.hpp"
#include "overlay/displays/macos.hpp"
#include "shell/app.hpp"

namespace wynd::connections {
namespace {

void open_url_command(dispatch::Call& call) {
    auto url = call.arg<std::string>("url");
    if (!url) return call.fail(url.error());
    // Answered once the opener has answered; this task ends now.
    auto app = call.app();
    auto pending = std::make_shared<dispatch::Call>(std::move(call));
    open_url(app, *url, [pending](Status opened) { pending->answer(std::move(opened)); });
}

void stacking_command(dispatch::Call& call, std::optional<bool> fixed) {
    bool enabled = false;
    if (fixed) {
        enabled = *fixed;
    } else {
        auto given = call.arg<bool>("enabled");
        if (!given) return call.fail(given.error());
        enabled = *given;
    }
    auto caller = call.window();
    if (!caller) return call.fail(caller.error());
    auto stacked = set_frame_stacking(call.app(), *caller, enabled);
    if (!stacked) return call.fail(stacked.error());
    if (fixed) call.ok();
    else call.ok(*stacked);
}

}  // namespace

Result<context::Url> external_url(std::string_view text) {
    auto url = context::read_url(text);
    if (!url || url->scheme != "https" || !url->host || url->host->empty() || !url->username.empty() ||
        !url->password.empty())
        return base::fail(std::string(INVALID_LOGIN_URL));
    return std::move(*url);
}

void open_url(const shell::AppHandle& app, std::string_view text, std::function<void(Status)> done) {
    auto url = external_url(text);
    if (!url) return done(base::fail(url.error()));
    auto& executor = base::Executor::global();
    auto opening =
        executor.submit_blocking([app, href = url->href()]() -> Result<bool> { return opener::open_url(app, href); });
    executor.when_ready(std::move(opening), [done = std::move(done)](base::Future<Result<bool>>::Outcome opened) {
        if (!opened) return done(base::fail(std::string(BROWSER_TASK_FAILED)));
        if (!*opened || !**opened) return done(base::fail(std::string(BROWSER_FAILED)));
        done(base::ok());
    });
}

Result<bool> set_frame_stacking(const shell::AppHandle& app, const shell::WebviewWindow& caller, bool enabled) {
    auto url = caller.url();
    if (!url) return base::fail(url.error());
    const auto dev = dev_origin();
    if (!navigable(*url, page_scheme_of(app), dev, dev)) return base::fail(std::string(STACKING_REFUSAL));
    return displays::set_frame_stacking(app, enabled);
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"open_url", Thread::async, open_url_command},
        {"set_frame_stacking", Thread::main, [](dispatch::Call& call) { stacking_command(call, std::nullopt); }},
        {"lower_render_frames", Thread::main, [](dispatch::Call& call) { stacking_command(call, false); }},
    };
}

}  // namespace wynd::connections
