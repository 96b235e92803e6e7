#include "shell/window.hpp"

#include "shell/core.hpp"

namespace wynd::shell {

namespace {

// Runs `action` with the application's core on the main thread and answers
// its result.
template <class F>
auto on_main(const std::weak_ptr<AppCore>& weak, const std::string& label, std::chrono::milliseconds timeout,
             F action) -> std::invoke_result_t<F, AppCore&> {
    using R = std::invoke_result_t<F, AppCore&>;
    auto core = weak.lock();
    if (!core) return std::unexpected(std::string("The application has ended."));
    AppHandle app(core);
    auto result = app.run_on_main_thread_and_wait(
        [core, label, action = std::move(action)]() -> R {
            if (!core->windows.has_window(label))
                return std::unexpected("The window " + label + " no longer exists.");
            return action(*core);
        },
        timeout);
    if (!result) return std::unexpected(result.error());
    return std::move(*result);
}

}  // namespace

WebviewWindow::WebviewWindow(std::weak_ptr<AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

Status WebviewWindow::show() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.show_window(l); });
}
Status WebviewWindow::hide() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.hide_window(l); });
}
Status WebviewWindow::set_focus() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.focus_window(l); });
}
Status WebviewWindow::unminimize() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.unminimize_window(l); });
}
Status WebviewWindow::close() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.close_window(l); });
}
Status WebviewWindow::set_title(std::string title) const {
    return on_main(core_, label_, timeout_,
                   [l = label_, t = std::move(title)](AppCore& c) { return c.windows.set_window_title(l, t); });
}
Status WebviewWindow::set_frame(Frame frame) const {
    return on_main(core_, label_, timeout_,
                   [l = label_, frame](AppCore& c) { return c.windows.set_window_frame(l, frame); });
}
Status WebviewWindow::navigate(std::string url) const {
    return on_main(core_, label_, timeout_,
                   [l = label_, u = std::move(url)](AppCore& c) { return c.web_views.navigate(l, u); });
}
Status WebviewWindow::eval(std::string script) const {
    return on_main(core_, label_, timeout_,
                   [l = label_, s = std::move(script)](AppCore& c) { return c.web_views.evaluate_script(l, s); });
}
Status WebviewWindow::reload() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.web_views.reload_webview(l); });
}
Status WebviewWindow::emit(std::string_view event, Json payload) const {
    auto core = core_.lock();
    if (!core) return base::fail("The application has ended.");
    core->emit(label_, std::string(event), std::move(payload));
    return base::ok();
}
Result<std::string> WebviewWindow::url() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.web_views.webview_url(l); });
}
Result<Frame> WebviewWindow::frame() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.window_frame(l); });
}
Result<bool> WebviewWindow::is_visible() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.window_visible(l); });
}
Result<bool> WebviewWindow::is_focused() const {
    return on_main(core_, label_, timeout_, [l = label_](AppCore& c) { return c.windows.window_focused(l); });
}

}  // namespace wynd::shell
