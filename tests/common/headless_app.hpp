#pragma once
// An application on the headless desktop for in-process tests: the
// application, its handle and the desktop behind it.

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "backends/headless/headless.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

struct HeadlessApp {
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;
    headless::HeadlessDesktop* desktop = nullptr;

    // Builds the application from `builder` (its hooks and handlers, as the
    // test set them) on a fresh desktop made with `options`, on this thread,
    // which becomes the application's main thread. Throws when it cannot be
    // built; a fixture that must fail instead wraps it in ASSERT_NO_THROW.
    void start_app(shell::Builder builder = {}, headless::HeadlessDesktop::Options options = {}) {
        auto made = std::make_unique<headless::HeadlessDesktop>(std::move(options));
        desktop = made.get();
        auto built = builder.build(std::move(made));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
    }
};

}  // namespace wynd::testing
