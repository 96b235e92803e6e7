#pragma once
// An application on the headless desktop for in-process tests: the
// application, its handle and the desktop behind it.

#include <memory>
#include <optional>
#include <stdexcept>

#include "backends/headless/headless.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

struct HeadlessApp {
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;
    headless::HeadlessDesktop* desktop = nullptr;

    // Builds the application; throws when it cannot be built.
    void start_app() {
        auto made = std::make_unique<headless::HeadlessDesktop>();
        desktop = made.get();
        auto built = shell::Builder().build(std::move(made));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
    }
};

}  // namespace wynd::testing
