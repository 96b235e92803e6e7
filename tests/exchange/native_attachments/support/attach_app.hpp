#pragma once
// A running headless application with the real dispatcher, grants, page-load
// and window-event hooks and run-event handler, and the attachment registry:
// the test's body runs on the main thread inside the loop.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "context/grant_table.hpp"
#include "exchange/native_attachments/references.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/startup/run_events.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

inline const std::string INDEX_PAGE = "wynd-page://localhost/index.html";

class AttachApp {
public:
    AttachApp() {
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
        for (std::size_t i = 0; i < std::size(folders); ++i) {
            std::filesystem::create_directories(dir.path() / folders[i].second);
            folders_[i].emplace(folders[i].first, (dir.path() / folders[i].second).string());
        }
        auto binding = std::make_shared<AppBinding>();
        app_.start_app(shell::Builder()
                           .on_page_load(on_page_load)
                           .on_window_event(on_window_event)
                           .invoke_handler(commands(binding))
                           .access_check(context::make_access_check(std::shared_ptr<const context::GrantTable>(
                               &context::builtin_grant_table(), [](const context::GrantTable*) {})))
                           .setup([this](shell::AppHandle& app) -> Status {
                               if (body_) body_(app);
                               app.exit(0);
                               return base::ok();
                           }));
        binding->bind(*app_.app);
        if (auto wired = dispatch::register_all_commands(); !wired) throw std::runtime_error(wired.error());
        handle().manage<native_attachments::References>();
        auto state = Desktop::create(std::nullopt);
        if (!state) throw std::runtime_error(state.error());
        desktop_state = std::shared_ptr<Desktop>(std::move(*state));
        handle().manage_shared<Desktop>(desktop_state);
    }

    shell::AppHandle handle() const { return *app_.app; }
    headless::HeadlessDesktop& desktop() const { return *app_.desktop; }
    native_attachments::References& references() const { return handle().state<native_attachments::References>(); }

    // Runs `body` on the main thread with the loop running, then ends it.
    // Window events reach the application's run-event handler.
    void run(std::function<void(shell::AppHandle&)> body) {
        body_ = std::move(body);
        // Window events take the application's road; ending the loop here
        // is the test's, not the orderly quit.
        app_.application->run([](shell::AppHandle& app, const shell::RunEvent& event) {
            if (std::holds_alternative<shell::WindowEvent>(event)) on_run_event(app, event);
        });
    }

    // A page of `window` at `url` calls `command` (from any thread).
    shell::InvokeResponse invoke(const std::string& window, const std::string& url, const std::string& command,
                                 shell::Json args, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto answer = app_.desktop->invoke(window, url, command, std::move(args), {}, timeout);
        if (!answer) return shell::InvokeResponse::error("(no answer: " + answer.error() + ")");
        return *answer;
    }

    // Turns the loop until `done` holds (at most 10 s).
    bool turn_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app_.desktop->turn_loop_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir dir{"wynd-attach"};
    std::shared_ptr<Desktop> desktop_state;

private:
    // HOME and the XDG folders are in `dir` while the application lives;
    // the tests after it get their own back.
    std::optional<ScopedEnv> folders_[4];
    std::function<void(shell::AppHandle&)> body_;
    HeadlessApp app_;
};

inline shell::Json body_of(const shell::InvokeResponse& response) { return std::get<shell::Json>(response.body); }

}  // namespace wynd::testing
