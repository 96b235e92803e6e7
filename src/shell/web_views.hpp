#pragma once
// The backend's web views: the page each window shows, the scripts and
// events the shell hands it, and the URL schemes it serves through the
// BackendHost. Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "shell/body.hpp"
#include "shell/channel.hpp"

namespace wynd::shell {

// The outcome of a script evaluated for its value: the value as JSON (null
// for undefined and for what JSON cannot carry), or an error that says
// whether the web view's content process had ended.
struct EvaluationError {
    std::string message;
    bool terminated = false;
};
using Evaluation = std::expected<Json, EvaluationError>;
using EvaluationDone = std::function<void(Evaluation)>;

class WebViews {
public:
    virtual ~WebViews() = default;

    // The window of a web view (the same label for a window's own web view).
    virtual Result<std::string> window_of_webview(std::string_view webview_label) const = 0;
    virtual Status navigate(std::string_view webview_label, std::string url) = 0;
    virtual Result<std::string> webview_url(std::string_view webview_label) const = 0;
    virtual Status evaluate_script(std::string_view webview_label, std::string script) = 0;
    // Evaluates `script` in the web view's top frame and hands its value
    // to `done` (main thread, later, exactly once). An evaluation pending
    // when the web view's content process ends, or sent after that until
    // the next page load starts, fails with `terminated` set.
    virtual void evaluate_for_result(std::string_view webview_label, std::string script, EvaluationDone done) = 0;
    // Loads the web view's page again.
    virtual Status reload_webview(std::string_view webview_label) = 0;
    // Delivers a named event to the page's listeners of `event`.
    virtual Status dispatch_event(std::string_view webview_label, std::string_view event, const Json& payload) = 0;
    // Tells the page that channel `id`, which had nothing waiting, has a
    // message waiting; the page collects until nothing is left. The message
    // itself is queued in the shell; the backend learns a JSON message, or
    // the count of a raw-bytes message's bytes, and may record it.
    using ChannelNotice = std::variant<Json, std::uint64_t>;
    virtual void channel_message(std::string_view webview_label, ChannelId id, const ChannelNotice& notice) = 0;
    // Serve requests for URLs of `scheme` through BackendHost::on_scheme_request.
    virtual void register_scheme(std::string scheme) = 0;
};

}  // namespace wynd::shell
