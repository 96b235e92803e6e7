#pragma once
// A headless application with one page (window "window") that listens to
// the named events, and what reached it: the events in arrival order.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

class ListeningPage {
public:
    ListeningPage() {
        auto backend = std::make_unique<headless::HeadlessDesktop>(headless::HeadlessDesktop::Options{});
        desktop_ = backend.get();
        auto built = shell::Builder().build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        application_.emplace(std::move(*built));
        shell::WindowConfig config;
        config.label = "window";
        config.url = app().page_url("/index.html");
        if (!app().create_window(std::move(config))) throw std::runtime_error("no page window");
    }

    shell::AppHandle app() const { return application_->handle(); }
    headless::HeadlessDesktop& desktop() { return *desktop_; }

    // Subscribes the page to `event` as a page does.
    void listen(const std::string& event) {
        auto listening = std::async(std::launch::async, [this, event] {
            return desktop_->invoke("window", "", "shell:event|listen", shell::Json{{"event", event}, {"handler", ++handlers_}});
        });
        while (listening.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            app().turn_loop_for(std::chrono::milliseconds(5));
        auto listened = listening.get();
        if (!listened) throw std::runtime_error(listened.error());
        (void)desktop_->take_evaluations("window");
    }

    // The events that reached the page since the last call, as
    // {"event": name, "payload": value}, after serving posted work.
    std::vector<shell::Json> take_events(std::chrono::milliseconds serve = std::chrono::milliseconds(20)) {
        app().turn_loop_for(serve);
        return desktop_->take_evaluations("window");
    }

private:
    headless::HeadlessDesktop* desktop_ = nullptr;
    std::optional<shell::App> application_;
    int handlers_ = 0;
};

}  // namespace wynd::testing
