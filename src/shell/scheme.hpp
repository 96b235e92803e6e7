#pragma once
// Custom URL schemes served by the application (the page scheme, wynd-file).

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/body.hpp"

namespace wynd::shell {

class AppHandle;

struct SchemeRequest {
    std::string method = "GET";
    std::string url;                             // absolute, e.g. "wynd-file://localhost/a.png"
    std::map<std::string, std::string> headers;  // names in lower case
    Bytes body;
};

struct SchemeResponse {
    int status = 200;
    std::map<std::string, std::string> headers;  // names in lower case
    Bytes body;
};

// Answers one scheme request once; any thread may answer. A responder that
// goes away unanswered answers 500 with an empty body.
class SchemeResponder {
public:
    using Deliver = std::function<void(SchemeResponse)>;
    explicit SchemeResponder(Deliver deliver);
    SchemeResponder(SchemeResponder&&) noexcept = default;
    SchemeResponder& operator=(SchemeResponder&&) noexcept = default;
    ~SchemeResponder() = default;

    bool respond(SchemeResponse response);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Called on the main thread with the requesting web view's label; may hand
// the responder to another thread.
using SchemeHandler =
    std::function<void(AppHandle app, std::string webview_label, SchemeRequest request, SchemeResponder responder)>;

}  // namespace wynd::shell
