#pragma once
// An application on the headless desktop for the interface tests, with the
// preference managed in a given state and windows made as the interface
// makes them.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/app.hpp"
#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/preference.hpp"

namespace wynd::skin::testing {

class SkinApp {
public:
    SkinApp() { app_.start_app(); }
    ~SkinApp() { skin::set_extra_origin(std::nullopt); }

    shell::AppHandle handle() const { return *app_.app; }
    headless::HeadlessDesktop& desktop() { return *app_.desktop; }

    // Manages the preference with `state` (its file goes nowhere useful).
    void manage_preference(State state) {
        handle().manage_shared<Experimental>(std::make_shared<Experimental>(
            std::filesystem::path("/nonexistent/experimental-ui.json"), std::move(state), "", std::nullopt));
    }
    void set_active(bool active) {
        auto held = handle().state<Experimental>().state.lock();
        (*held)->active = active;
    }

    // A window as the interface makes it: its page at `url`, with the
    // interface's navigation and new-window handlers.
    shell::WebviewWindow open(const std::string& label, const std::string& url) {
        shell::WindowConfig config;
        config.label = label;
        config.url = url;
        config.visible = false;
        skin::attach_interface_handlers(handle(), config);
        auto made = handle().create_window(std::move(config));
        if (!made) throw std::runtime_error(made.error());
        return *made;
    }

private:
    wynd::testing::HeadlessApp app_;
};

// Waits (real time, bounded) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace wynd::skin::testing
