#pragma once
// An application on the headless backend, built on the test's thread (its
// main thread) with the application's page-load and window-event hooks, one
// screen, and with HOME and the XDG folders pointed into a temporary folder.

#include <chrono>
#include <memory>
#include <utility>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "common/boot_phases.hpp"
#include "common/headless_app.hpp"
#include "common/scoped_env.hpp"
#include "common/stderr_capture.hpp"
#include "backends/headless/headless.hpp"
#include "base/log.hpp"
#include "main/startup/run_events.hpp"
#include "shell/app.hpp"
#include "common/temp_dir.hpp"
#include "common/files.hpp"

namespace wynd::testing {

class StartupApp {
public:
    StartupApp() {
        const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                               {"XDG_CONFIG_HOME", "config"},
                                                               {"XDG_DATA_HOME", "data"},
                                                               {"XDG_CACHE_HOME", "cache"},
                                                               {"XDG_STATE_HOME", "state"}};
        for (const auto& [name, sub] : folders) {
            std::filesystem::create_directories(dir_ / sub);
            environment_.emplace_back(std::make_unique<ScopedEnv>(name, (dir_ / sub).string()));
        }
        environment_.emplace_back(std::make_unique<ScopedEnv>("WYND_DATA_ROOT", nullptr));
        // One screen, as the desktop process starts with: the interface
        // services build their frames on it.
        headless::HeadlessDesktop::Options options;
        options.screens = {headless::HeadlessDesktop::standard_screen()};
        app_.start_app(shell::Builder().on_page_load(on_page_load).on_window_event(on_window_event).setup(
                           [this](shell::AppHandle& app) { return setup_ ? setup_(app) : base::ok(); }),
                       std::move(options));
    }

    shell::AppHandle handle() const { return *app_.app; }
    headless::HeadlessDesktop& desktop() { return *app_.desktop; }
    shell::App& app() { return *app_.application; }
    const TempDir& dir() const { return dir_; }

    // The setup step `run` calls.
    void on_setup(shell::SetupHook setup) { setup_ = std::move(setup); }

    // Serves posted work (page loads, main-thread tasks) for a moment.
    void turn(std::chrono::milliseconds duration = std::chrono::milliseconds(5)) { app_.desktop->turn_loop_for(duration); }

    std::optional<headless::WindowState> window(const std::string& label) const { return app_.desktop->window(label); }

    // The evaluations of a web view since the last call, as one text.
    std::string evaluations(const std::string& label) { return shell::Json(app_.desktop->take_evaluations(label)).dump(); }

private:
    TempDir dir_;
    // HOME and the XDG folders are in `dir_` while the application lives;
    // the tests after it get their own back.
    std::vector<std::unique_ptr<ScopedEnv>> environment_;
    shell::SetupHook setup_;
    HeadlessApp app_;
};

// Collects what the application writes to standard error while it lives.
class AppStderr : public StderrCapture {
public:
    // The boot phases in the order logged.
    std::vector<std::string> phases() const {
        return boot_phases(text());
    }
};

// How often `needle` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

}  // namespace wynd::testing
