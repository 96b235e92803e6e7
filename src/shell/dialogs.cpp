#include "shell/dialogs.hpp"

#include <future>
#include <memory>

#include "shell/app.hpp"

namespace wynd::shell {
namespace {

// Shows a dialog on the main thread and waits for its answer. The promise
// lives in the callback: a desktop that drops the callback unanswered (it
// has none, or it shut down) breaks it, and the wait ends with an error.
template <class T, class Show>
Result<T> shown(const AppHandle& app, Show show) {
    if (app.is_main_thread()) return base::fail("A dialog cannot be waited for on the main thread.");
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto posted = app.run_on_main_thread([app, promise = std::move(promise), show = std::move(show)]() mutable {
        show(app.backend().dialog_system(), [promise](T answer) { promise->set_value(std::move(answer)); });
    });
    if (!posted) return std::unexpected(posted.error());
    try {
        return future.get();
    } catch (const std::future_error&) {
        return base::fail("The dialog could not be shown.");
    }
}

}  // namespace

Result<OpenPanelAnswer> open_panel(const AppHandle& app, OpenPanelRequest request) {
    return shown<OpenPanelAnswer>(app, [request = std::move(request)](DialogSystem& dialogs, auto done) {
        (void)dialogs.show_open_panel(request, std::move(done));
    });
}

Result<SavePanelAnswer> save_panel(const AppHandle& app, SavePanelRequest request) {
    return shown<SavePanelAnswer>(app, [request = std::move(request)](DialogSystem& dialogs, auto done) {
        (void)dialogs.show_save_panel(request, std::move(done));
    });
}

Status message_dialog(const AppHandle& app, MessageDialogRequest request) {
    auto answered = shown<bool>(app, [request = std::move(request)](DialogSystem& dialogs, auto done) {
        (void)dialogs.show_message_dialog(request, [done = std::move(done)] { done(true); });
    });
    if (!answered) return std::unexpected(answered.error());
    return base::ok();
}

}  // namespace wynd::shell
