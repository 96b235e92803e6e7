#include "canvas/marlo_pane/commands.hpp"

#include <memory>

#include "base/base64.hpp"
#include "base/exec/executor.hpp"
#include "base/exec/future.hpp"
#include "base/jpeg.hpp"
#include "canvas/marlo_pane/page_requests.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "dispatch/command_table.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane {

Status marlo_pane_update(const shell::AppHandle& app, const shell::WebviewWindow& caller, Update update) {
    auto surface = Surface::require(app, caller);
    if (!surface) return base::fail(surface.error());
    if (*surface == Surface::Main && !std::holds_alternative<Open>(update) && !std::holds_alternative<Position>(update) &&
        !std::holds_alternative<Close>(update))
        return base::fail(std::string(UNSUPPORTED_UPDATE));
    return mac::update(app, caller, *surface, std::move(update));
}

namespace {

void update_command(dispatch::Call& call) {
    auto value = call.arg<Json>("update");
    if (!value) return call.fail(value.error());
    auto update = read_update(*value, "/update", call.repeated());
    if (!update) return call.fail("The argument update of the command marlo_pane_update is not valid: " + update.error());
    auto caller = call.window();
    if (!caller) return call.fail(caller.error());
    call.answer(marlo_pane_update(call.app(), *caller, std::move(*update)));
}

void still_command(dispatch::Call& call) {
    auto session = call.arg<std::string>("session");
    if (!session) return call.fail(session.error());
    auto caller = call.window();
    if (!caller) return call.fail(caller.error());
    // The page check reads the web view on the main thread.
    auto surface = call.app().run_on_main_thread_and_wait(
        [app = call.app(), caller = *caller] { return Surface::require(app, caller); }, std::chrono::seconds(2));
    if (!surface) return call.fail(surface.error());
    if (!*surface) return call.fail(surface->error());
    // The picture is answered when it comes; this task ends now.
    auto app = call.app();
    auto pending = std::make_shared<dispatch::Call>(std::move(call));
    mac::still(app, *session, **surface,
               [pending](std::optional<std::string> url) { pending->ok(url ? Json(*url) : Json(nullptr)); });
}

}  // namespace

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"marlo_pane_update", Thread::main, update_command},
        {"marlo_pane_still", Thread::async, still_command},
        {"marlo_pane_focus", Thread::async, focus_command},
    };
}

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {

void still(const shell::AppHandle& app, const std::string& session, Surface surface,
           std::function<void(std::optional<std::string>)> done) {
    using Picture = std::optional<std::string>;
    auto& executor = base::Executor::global();
    auto promise = std::make_shared<base::Promise<Picture>>();
    // The first of the picture and the bound answers. A main-thread task
    // that never runs drops the promise, which answers nothing at once.
    executor.when_ready(promise->future(), [done = std::move(done)](base::Future<Picture>::Outcome picture) {
        done(picture ? std::move(*picture) : std::nullopt);
    });
    executor.after(STILL_WAIT, [weak = std::weak_ptr<base::Promise<Picture>>(promise)] {
        if (auto held = weak.lock()) held->set_value(std::nullopt);
    });
    (void)app.run_on_main_thread([app, session, surface, promise = std::move(promise)] {
        Borrow borrow;
        if (!borrow.ok()) {
            promise->set_value(std::nullopt);
            return;
        }
        const auto& slot = borrow.slot();
        if (!slot || slot->surface != surface || slot->session != session ||
            app.facilities().pane_views.hidden(slot->view)) {
            promise->set_value(std::nullopt);
            return;
        }
        app.facilities().pane_views.snapshot(slot->view, [promise](std::optional<platform::PanePicture> picture) {
            promise->set_value(picture ? jpeg_data_url(*picture) : std::nullopt);
        });
    });
}

std::optional<std::string> still(const shell::AppHandle& app, const std::string& session, Surface surface) {
    auto picture = base::wait_for_callback<std::optional<std::string>>(
        [&](std::function<void(std::optional<std::string>)> done) { still(app, session, surface, std::move(done)); });
    return picture ? std::move(*picture) : std::nullopt;
}

std::optional<std::string> jpeg_data_url(const platform::PanePicture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return std::nullopt;
    // The library refuses some pictures (a side of more than 65,500
    // pixels): those have no data URL.
    auto bytes = base::jpeg::encode(
        {picture.rgba.data(), static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height), 4});
    if (!bytes) return std::nullopt;
    return "data:image/jpeg;base64," + base::base64_encode(*bytes);
}

}  // namespace wynd::marlo_pane::mac
