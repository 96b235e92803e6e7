#include "marlo_pane/commands.hpp"

#include <memory>

#include "base/base64.hpp"
#include "base/exec/future.hpp"
#include "base/jpeg.hpp"
#include "main/dispatch/command_table.hpp"
#include "marlo_pane/page_requests.hpp"
#include "marlo_pane/pane.hpp"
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
    auto update = read_update(*value);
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
    auto url = mac::still(call.app(), *session, **surface);
    call.ok(url ? Json(*url) : Json(nullptr));
}

}  // namespace

Status register_commands() {
    if (auto wired = dispatch::register_body("marlo_pane_update", update_command); !wired) return wired;
    if (auto wired = dispatch::register_body("marlo_pane_still", still_command); !wired) return wired;
    return register_focus_command();
}

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {

std::optional<std::string> still(const shell::AppHandle& app, const std::string& session, Surface surface) {
    auto promise = std::make_shared<base::Promise<std::optional<std::string>>>();
    auto future = promise->future();
    auto posted = app.run_on_main_thread([app, session, surface, promise] {
        Borrow borrow;
        if (!borrow.ok()) {
            promise->set_value(std::nullopt);
            return;
        }
        const auto& slot = borrow.slot();
        if (!slot || slot->surface != surface || slot->session != session ||
            app.pane_views().hidden(slot->view)) {
            promise->set_value(std::nullopt);
            return;
        }
        app.pane_views().snapshot(slot->view, [promise](std::optional<platform::PanePicture> picture) {
            promise->set_value(picture ? jpeg_data_url(*picture) : std::nullopt);
        });
    });
    if (!posted) return std::nullopt;
    auto answer = future.wait_for(std::chrono::seconds(2));
    if (!answer) return std::nullopt;
    return *answer;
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
