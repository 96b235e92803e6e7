#pragma once
// One application on the headless desktop with the real runtime stand-in
// over real pipes, for the permission and presence facts: page calls go
// through the whole bridge (grant check, update gate, dispatcher), and the
// lines the stand-in read from its input are collected between markers, so
// a test sees exactly what an action sent, also when it sent nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "context/access_check.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/runtime/launch.hpp"
#include "permissions/accessibility/accessibility.hpp"
#include "permissions/automation/automation.hpp"
#include "permissions/folder_access/folder_access.hpp"
#include "permissions/permission_telemetry/main_bundle.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

inline const std::string OWN_PAGE = "wynd-page://localhost/window.html";

class PermissionApp {
public:
    // `grant_check`: whether page calls pass the per-window, per-origin
    // grant check before the dispatcher (off to reach the commands' own
    // page check from any page). With a stand-in `scenario`, the runtime's
    // replies (its native requests among them) go to the desktop's routes.
    explicit PermissionApp(bool grant_check = true, std::string scenario = "") : standin(scenario) {
        screen_recording::MUTATION.store(0);
        screen_recording::RESTART_REQUIRED.store(0);
        accessibility::PROMPTED.store(false);
        automation::REQUESTING.store(false);
        automation::forget_answers();
        folder_access::forget_answers();
        folder_access::set_refused_paths({});
        permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{});

        EXPECT_TRUE(dispatch::register_all_commands());
        auto binding = std::make_shared<AppBinding>();
        auto table = std::shared_ptr<const context::GrantTable>(&context::builtin_grant_table(),
                                                                [](const context::GrantTable*) {});
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        shell::Builder builder;
        builder.invoke_handler(commands(binding));
        if (grant_check) builder.access_check(context::make_access_check(table));
        auto built = builder.build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        app_.emplace(std::move(*built));
        app = std::make_unique<shell::AppHandle>(app_->handle());
        binding->bind(*app);

        auto launched = scenario.empty() ? standin.launch() : standin.launch(reply_routes(*app));
        if (!launched) throw std::runtime_error(launched.error());
        auto ready = PendingHost(std::move(*launched)).wait({});
        if (!ready) throw std::runtime_error(ready.error());
        auto created = Desktop::create(std::move(*ready));
        if (!created) throw std::runtime_error(created.error());
        runtime = std::shared_ptr<Desktop>(std::move(*created));
        app->manage_shared<Desktop>(runtime);
        (void)lines();  // whatever the runtime got on connecting
    }

    ~PermissionApp() { permission_telemetry::set_main_bundle(std::nullopt); }

    // The lines the runtime read since the last call, in order. Two markers
    // fence them: one through the runtime's queued writer, behind every line
    // queued before it (frames, replies), then one written straight to the
    // pipe from here, behind every line written that way (facts). The second
    // waits for the writer thread to let go of the pipe, so a fact published
    // next never finds the pipe busy because of these markers.
    std::vector<std::string> lines() {
        std::vector<std::string> fresh;
        const std::string queued = marker();
        send_host_line(*app, queued);
        if (!read_until(queued, fresh)) return fresh;
        const std::string direct = marker();
        for (int i = 0; i < 500 && !publish(*app, direct); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        (void)read_until(direct, fresh);
        return fresh;
    }

    // A page's call through the whole bridge: the reply as the page gets it,
    // {"ok":…} or {"err":…}.
    shell::Json call(const std::string& command, shell::Json args = shell::Json::object(),
                     const std::string& window = "window", const std::string& url = OWN_PAGE) {
        if (!desktop->webview(window)) (void)app->create_window({.label = window, .url = url});
        auto reply = desktop->invoke(window, url, command, std::move(args), {}, std::chrono::seconds(60));
        if (!reply) return shell::Json{{"no reply", reply.error()}};
        const auto& body = std::get<shell::Json>(reply->body);
        return shell::Json{{reply->ok ? "ok" : "err", body}};
    }

    StandinRun standin;
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> app_;
    std::unique_ptr<shell::AppHandle> app;
    std::shared_ptr<Desktop> runtime;

private:
    std::string marker() { return "{\"type\":\"test-marker\",\"n\":" + std::to_string(++markers_) + "}"; }

    // Adds the lines read after the last one seen, up to `marker`, to
    // `fresh` (markers left out); false when the runtime never read it.
    bool read_until(const std::string& marker, std::vector<std::string>& fresh) {
        for (std::size_t wanted = seen_ + 1;; ++wanted) {
            auto all = standin.received(wanted);
            if (all.size() < wanted) {
                ADD_FAILURE() << "the runtime never read " << marker;
                return false;
            }
            const std::string& line = all[wanted - 1];
            seen_ = wanted;
            if (line == marker) return true;
            if (line.find("\"test-marker\"") == std::string::npos) fresh.push_back(line);
        }
    }

    int markers_ = 0;
    std::size_t seen_ = 0;
};

}  // namespace wynd::testing
