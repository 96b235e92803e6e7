#pragma once
// A headless application for dispatcher tests: built, not running. Calls are
// handed to the dispatcher (or the whole bridge) on this thread, which is the
// application's main thread.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "main/dispatch/update_gate.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

// The answer of one call, once it has come.
struct Answer {
    bool handled = false;                        // what the handler returned
    bool untouched = false;                      // the call still held its unanswered responder on return
    std::shared_ptr<std::promise<shell::InvokeResponse>> promise;
    std::future<shell::InvokeResponse> future;

    bool ready() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Waits at most 5 s; an unanswered call fails the wait with an error response.
    shell::InvokeResponse get();
};

class DispatchApp {
public:
    DispatchApp();
    ~DispatchApp();

    const shell::AppHandle& app() const { return *built_.app; }
    headless::HeadlessDesktop& desktop() const { return *built_.desktop; }
    shell::App& application() { return *built_.application; }

    // A page call as the shell hands it to the invoke handler.
    static shell::InvokeRequest request(std::string command, shell::Body payload = shell::Json::object(),
                                        std::string window = "window",
                                        std::string url = "wynd-page://localhost/index.html");

    // Hands the call to `raw_commands`.
    Answer dispatch(shell::InvokeRequest request) const;
    // Hands the call to the gate.
    Answer gate(shell::InvokeRequest request) const;
    // Hands the call to the whole bridge: grant check, gate, dispatcher.
    Answer bridge(shell::InvokeRequest request) const;

private:
    HeadlessApp built_;
};

}  // namespace wynd::testing
