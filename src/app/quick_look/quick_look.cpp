#include "app/quick_look/quick_look.hpp"

#include <memory>

#include "app/quick_look/panel.hpp"
#include "base/exec/future.hpp"
#include "shell/app.hpp"

namespace wynd::quick_look {

Result<bool> dispatch(const shell::AppHandle& app, std::vector<PreviewFile> files, const Caller& caller,
                      std::size_t start, RequestKind kind) {
    if (kind == RequestKind::open || kind == RequestKind::toggle) {
        auto focused = app.run_on_main_thread([app, window = caller.window] {
            if (auto handle = app.get_webview_window(window)) (void)handle->set_focus();
        });
        if (!focused) return base::fail("Could not focus the preview's window: " + focused.error());
    }
    auto answer = std::make_shared<base::Promise<Result<bool>>>();
    auto waiting = answer->future();
    auto posted = app.run_on_main_thread(
        [app, files = std::move(files), webview = caller.webview, start, kind, answer]() mutable {
            panel::perform(app, webview, files, start, kind, *answer);
        });
    if (!posted) return base::fail("Could not open Quick Look: " + posted.error());
    // The job holds the only other reference: dropped unrun, it abandons
    // the answer.
    answer.reset();
    auto result = waiting.wait();
    if (!result) return base::fail("Quick Look did not finish.");
    return std::move(*result);
}

Result<bool> open(const shell::AppHandle& app, const Caller& caller, std::vector<PreviewFile> files, std::size_t start,
                  bool toggle) {
    return dispatch(app, std::move(files), caller, start, toggle ? RequestKind::toggle : RequestKind::open);
}

Result<bool> update(const shell::AppHandle& app, const Caller& caller, std::vector<PreviewFile> files,
                    std::size_t start) {
    return dispatch(app, std::move(files), caller, start, RequestKind::update);
}

Result<bool> close(const shell::AppHandle& app, const Caller& caller) {
    return dispatch(app, {}, caller, 0, RequestKind::close);
}

void shutdown(const shell::AppHandle& app) { (void)app.run_on_main_thread([] { panel::shutdown(); }); }

}  // namespace wynd::quick_look
