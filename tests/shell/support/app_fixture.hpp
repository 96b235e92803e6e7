#pragma once
// An application on the headless desktop for shell tests. The test thread
// is the main thread: calls through the desktop's control surface turn the
// loop while they wait, so most tests need no running loop.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "backends/headless/headless.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

class AppFixture : public ::testing::Test {
protected:
    // Builds the application from `builder` on a fresh headless desktop.
    void start(shell::Builder builder = {}, headless::HeadlessDesktop::Options options = {}) {
        auto backend = std::make_unique<headless::HeadlessDesktop>(std::move(options));
        desktop = backend.get();
        auto built = builder.build(std::move(backend));
        ASSERT_TRUE(built) << built.error();
        app.emplace(std::move(*built));
    }

    shell::AppHandle handle() { return app->handle(); }

    // Opens a window with the page at `path` of the page scheme and lets
    // its page load.
    void open_window(std::string label = "window", std::string path = "/window.html") {
        shell::WindowConfig config;
        config.label = label;
        config.url = handle().page_url(path);
        auto window = handle().create_window(std::move(config));
        ASSERT_TRUE(window) << window.error();
        desktop->turn_loop_for(std::chrono::milliseconds(1));
    }

    // A page in `window` calls `command` with `payload`.
    shell::InvokeResponse call(std::string command, shell::Body payload = shell::Json::object(),
                               std::string window = "window", std::string url = "") {
        auto reply = desktop->invoke(window, url, std::move(command), std::move(payload));
        EXPECT_TRUE(reply) << reply.error();
        return reply ? *reply : shell::InvokeResponse::error("no reply");
    }

    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> app;
};

}  // namespace wynd::testing
