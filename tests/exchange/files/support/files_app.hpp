#pragma once
// A headless application with every command wired, for calling the Folder
// item commands as the dispatcher runs them (on the executor, answering
// later), with HOME, the XDG folders and the Downloads folder in a
// temporary folder of their own.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "backends/headless/headless.hpp"
#include "common/files.hpp"
#include "common/headless_app.hpp"
#include "common/in_child.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "main/dispatch/raw_commands.hpp"
#include "main/dispatch/wiring.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

using Json = nlohmann::ordered_json;

// Hands a page call of the main window to the dispatcher (past the grant
// check) and waits for its answer: {"ok": value} or {"err": message}.
inline Json call_command(const shell::AppHandle& app, const std::string& command, Json args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto promise = std::make_shared<std::promise<shell::InvokeResponse>>();
    auto future = promise->get_future();
    shell::InvokeRequest request;
    request.command = command;
    request.payload = std::move(args);
    request.window_label = request.webview_label = "window";
    request.url = "wynd-page://localhost/index.html";
    shell::Invoke invoke{std::move(request), shell::Responder(command, [promise](shell::InvokeResponse response) {
                             promise->set_value(std::move(response));
                         })};
    if (!raw_commands(app, invoke)) return Json{{"err", "(not wired)"}};
    if (future.wait_for(timeout) != std::future_status::ready) return Json{{"err", "(no answer in time)"}};
    auto response = future.get();
    const auto* body = std::get_if<Json>(&response.body);
    return Json{{response.ok ? "ok" : "err", body ? *body : Json("(bytes)")}};
}

class FilesApp {
public:
    FilesApp()
        : home_env_("HOME", (dir.path() / "home").c_str()),
          config_env_("XDG_CONFIG_HOME", (dir.path() / "config").c_str()),
          data_env_("XDG_DATA_HOME", (dir.path() / "data").c_str()) {
        std::filesystem::create_directories(downloads());
        std::filesystem::create_directories(dir.path() / "config");
        app_.start_app();
        if (auto wired = dispatch::register_all_commands(); !wired) throw std::runtime_error(wired.error());
    }

    shell::AppHandle handle() const { return *app_.app; }
    headless::HeadlessDesktop& desktop() const { return *app_.desktop; }
    std::filesystem::path home() const { return dir.path() / "home"; }
    std::filesystem::path downloads() const { return dir.path() / "home" / "Downloads"; }

    // Calls `command` as a page of the main window would, past the grant
    // check, and waits for the answer: {"ok": value} or {"err": message}.
    Json call(const std::string& command, Json args,
              std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        return call_command(*app_.app, command, std::move(args), timeout);
    }

    TempDir dir{"wynd-files"};

private:
    ScopedEnv home_env_;
    ScopedEnv config_env_;
    ScopedEnv data_env_;
    HeadlessApp app_;
};

// `in_child` as the user nobody (65534): the tests run as root in CI, and
// root passes every permission check.
std::optional<std::string> as_nobody(const std::function<std::string()>& body);

}  // namespace wynd::testing
