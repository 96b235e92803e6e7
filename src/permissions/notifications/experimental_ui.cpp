#include "permissions/notifications/experimental_ui.hpp"

#include "base/exec/future.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/own_page.hpp"
#include "shell/app.hpp"

namespace wynd::notifications::experimental_ui {
namespace {

Page& page_of(const shell::AppHandle& app) { return app.state<Page>(); }

}  // namespace

void install(const shell::AppHandle& app) {
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto handle = app.state<Notifications>().register_consumer(
        // The registry is the application's own state, so the consumer
        // holds the application weakly.
        std::string(CONSUMER), [weak = std::weak_ptr<shell::AppCore>(app.core()), ready](const Taken& taken) {
            if (!ready->load()) return false;
            auto core = weak.lock();
            if (!core) return false;
            const shell::AppHandle app(std::move(core));
            if (!skin::is_active(app)) return false;
            auto main = app.get_webview_window("main");
            if (!main) return false;
            return main->emit(ACTION_EVENT, taken.to_json()).has_value();
        });
    app.manage<Page>(Page{std::move(handle), std::move(ready)});
}

void page_loading(const shell::AppHandle& app, std::string_view label) {
    if (label != "main") return;
    if (auto* page = app.try_state<Page>()) page->ready->store(false);
}

void notification_post(const shell::AppHandle& app, std::string_view label, std::string_view url,
                       std::span<const std::uint8_t> body, std::function<void(Result<std::string>)> done) {
    if (auto allowed = skin::check_active_page(app, label, url); !allowed) return done(base::fail(allowed.error()));
    auto unpacked = unpack(body);
    if (!unpacked) return done(base::fail(unpacked.error()));
    std::optional<std::span<const std::uint8_t>> picture;
    if (unpacked->picture) picture = std::span<const std::uint8_t>(*unpacked->picture);
    page_of(app).handle.post(app, unpacked->notification, picture,
                             [id = unpacked->notification.id, done = std::move(done)](Status posted) {
                                 if (!posted) return done(base::fail(posted.error()));
                                 done(id);
                             });
}

void notification_read(const shell::AppHandle& app, std::string_view label, std::string_view url, StateDone done) {
    if (auto allowed = skin::check_active_page(app, label, url); !allowed) return done(base::fail(allowed.error()));
    auto& page = page_of(app);
    page.ready->store(true);
    page.handle.flush();
    operate(app, "read", std::move(done));
}

void notification_request(const shell::AppHandle& app, std::string_view label, std::string_view url, StateDone done) {
    if (auto allowed = skin::check_active_page(app, label, url); !allowed) return done(base::fail(allowed.error()));
    operate(app, "request", std::move(done));
}

Result<std::string> notification_post(const shell::AppHandle& app, std::string_view label, std::string_view url,
                                      std::span<const std::uint8_t> body) {
    auto answer = base::wait_for_callback<Result<std::string>>([&](std::function<void(Result<std::string>)> done) {
        notification_post(app, label, url, body, std::move(done));
    });
    if (!answer) return base::fail(std::string(NO_ANSWER));
    return std::move(*answer);
}

Result<State> notification_read(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    auto answer = base::wait_for_callback<Result<State>>(
        [&](StateDone done) { notification_read(app, label, url, std::move(done)); });
    if (!answer) return base::fail(std::string(NO_ANSWER));
    return std::move(*answer);
}

Result<State> notification_request(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    auto answer = base::wait_for_callback<Result<State>>(
        [&](StateDone done) { notification_request(app, label, url, std::move(done)); });
    if (!answer) return base::fail(std::string(NO_ANSWER));
    return std::move(*answer);
}

Status notification_dismiss(const shell::AppHandle& app, std::string_view label, std::string_view url,
                            const std::vector<std::string>& ids) {
    if (auto allowed = skin::check_active_page(app, label, url); !allowed) return base::fail(allowed.error());
    page_of(app).handle.dismiss(app, ids);
    return base::ok();
}

}  // namespace wynd::notifications::experimental_ui
