// The headless desktop's windows: their state and the shell's window calls,
// and the application shown or hidden as a whole.

#include "backends/headless/headless.hpp"

#include <algorithm>

#include "backends/headless/impl.hpp"

namespace wynd::headless {

Status no_window(std::string_view label) {
    return base::fail("The window " + std::string(label) + " does not exist.");
}

Status HeadlessDesktop::create_window(const shell::WindowConfig& config) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->windows.contains(config.label) || impl_->webviews.contains(config.label))
            return base::fail("A window labelled " + config.label + " already exists.");
        WindowState window;
        window.label = config.label;
        window.title = config.title;
        window.frame = config.frame;
        if (!config.position_set) window.frame.x = window.frame.y = 0;
        window.visible = config.visible;
        window.always_on_top = config.always_on_top;
        window.decorations = config.decorations;
        window.transparent = config.transparent;
        window.min_size = config.min_size;
        window.centered = config.centered;
        window.background = config.background;
        window.persistent_data = config.persistent_data;
        impl_->windows.emplace(config.label, window);
        impl_->window_order.push_back(config.label);
        WebviewState webview;
        webview.label = config.label;
        webview.window_label = config.label;
        webview.url = config.url;
        webview.init_scripts = config.init_scripts;
        impl_->webviews.emplace(config.label, std::move(webview));
    }
    native_windows_.created(config.label, config.transparent);
    // The first page is a navigation too: the handler may refuse it, and the
    // web view then stays without a page.
    std::string label = config.label, url = config.url;
    if (impl_->host && !impl_->host->on_navigation(label, {url, true})) {
        std::lock_guard lock(impl_->mutex);
        if (auto found = impl_->webviews.find(label); found != impl_->webviews.end()) found->second.url.clear();
    } else if (bool held = [&] { std::lock_guard lock(impl_->mutex); return impl_->held_loads.contains(label); }();
               !held) {
        // The page loads after the call returns, as in a real web view.
        impl_->post([this, label, url] {
            if (!has_window(label)) return;
            impl_->host->on_page_load(label, {shell::PageLoadEvent::Phase::started, url});
            impl_->host->on_page_load(label, {shell::PageLoadEvent::Phase::finished, url});
        });
    }
    if (config.visible && config.focused) (void)focus_window(config.label);
    return base::ok();
}

std::vector<std::string> HeadlessDesktop::window_labels() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->window_order;
}

bool HeadlessDesktop::has_window(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->windows.contains(label);
}

Status HeadlessDesktop::close_window(std::string_view label) {
    bool had_focus = false;
    std::vector<std::pair<std::string, shell::EvaluationDone>> unanswered;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->ignores_close.contains(label) && impl_->windows.contains(label)) return base::ok();
        auto found = impl_->windows.find(label);
        if (found == impl_->windows.end()) return no_window(label);
        had_focus = found->second.focused;
        impl_->windows.erase(found);
        std::erase(impl_->window_order, std::string(label));
        std::erase_if(impl_->webviews, [&](const auto& entry) {
            if (entry.second.window_label != label) return false;
            impl_->evaluations_taken.erase(entry.first);
            if (auto waiting = impl_->waiting_evaluations.find(entry.first); waiting != impl_->waiting_evaluations.end()) {
                for (auto& pending : waiting->second) unanswered.push_back(std::move(pending));
                impl_->waiting_evaluations.erase(waiting);
            }
            return true;
        });
    }
    for (auto& [script, answer] : unanswered)
        answer(std::unexpected(shell::EvaluationError{"The web view " + std::string(label) + " was closed.", false}));
    std::vector<std::uint64_t> orphaned;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [id, sheet] : impl_->sheets)
            if (sheet.first.window_label == label) orphaned.push_back(id);
    }
    for (auto id : orphaned) impl_->finish_sheet(id, std::nullopt);
    std::string name(label);
    native_windows_.closed(name);
    drag_.window_closed(name);
    if (had_focus) impl_->host->on_window_event({name, shell::Focused{false}});
    impl_->host->on_window_event({name, shell::Destroyed{}});
    return base::ok();
}

namespace {
template <class F>
Status with_window(HeadlessDesktop::Impl& impl, std::string_view label, F change) {
    std::lock_guard lock(impl.mutex);
    auto found = impl.windows.find(label);
    if (found == impl.windows.end()) return no_window(label);
    change(found->second);
    return base::ok();
}
}  // namespace

Status HeadlessDesktop::show_window(std::string_view label) {
    auto status = with_window(*impl_, label, [](WindowState& w) { w.visible = true; });
    // Ordering a window in or out changes what the pane views' windows show;
    // the notice comes later, as the window server's does.
    if (status) post([this] { pane_views().windows_changed(); });
    return status;
}

Status HeadlessDesktop::hide_window(std::string_view label) {
    bool lost_focus = false;
    auto status = with_window(*impl_, label, [&](WindowState& w) {
        w.visible = false;
        lost_focus = w.focused;
        w.focused = false;
    });
    if (status && lost_focus) impl_->host->on_window_event({std::string(label), shell::Focused{false}});
    if (status) post([this] { pane_views().windows_changed(); });
    return status;
}

Status HeadlessDesktop::focus_window(std::string_view label) {
    std::vector<std::string> blurred;
    bool gained = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->windows.find(label);
        if (found == impl_->windows.end()) return no_window(label);
        for (auto& [name, window] : impl_->windows) {
            if (name != label && window.focused) {
                window.focused = false;
                blurred.push_back(name);
            }
        }
        found->second.visible = true;
        found->second.minimized = false;
        gained = !found->second.focused;
        found->second.focused = true;
        impl_->application_hidden = false;
    }
    for (auto& name : blurred) impl_->host->on_window_event({name, shell::Focused{false}});
    activate_for_focus();
    if (gained) impl_->host->on_window_event({std::string(label), shell::Focused{true}});
    return base::ok();
}

Status HeadlessDesktop::unminimize_window(std::string_view label) {
    return with_window(*impl_, label, [](WindowState& w) { w.minimized = false; });
}

Status HeadlessDesktop::set_window_title(std::string_view label, std::string title) {
    return with_window(*impl_, label, [&](WindowState& w) { w.title = std::move(title); });
}

Status HeadlessDesktop::set_window_frame(std::string_view label, shell::Frame frame) {
    return with_window(*impl_, label, [&](WindowState& w) { w.frame = frame; });
}

Result<shell::Frame> HeadlessDesktop::window_frame(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->frame;
}

Result<bool> HeadlessDesktop::window_visible(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->visible;
}

Result<bool> HeadlessDesktop::window_focused(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->focused;
}

Result<bool> HeadlessDesktop::window_fullscreen(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->fullscreen;
}

Status HeadlessDesktop::toggle_maximize(std::string_view label) {
    return with_window(*impl_, label, [](WindowState& w) { w.maximized = !w.maximized; });
}

Status HeadlessDesktop::start_dragging(std::string_view label) {
    return with_window(*impl_, label, [](WindowState&) {});
}

Status HeadlessDesktop::show_application() {
    std::lock_guard lock(impl_->mutex);
    impl_->application_hidden = false;
    return base::ok();
}

Status HeadlessDesktop::hide_application() {
    std::vector<std::string> blurred;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->application_hidden = true;
        for (auto& [name, window] : impl_->windows)
            if (window.focused) {
                window.focused = false;
                blurred.push_back(name);
            }
    }
    for (auto& name : blurred) impl_->host->on_window_event({name, shell::Focused{false}});
    return base::ok();
}

std::vector<WindowState> HeadlessDesktop::windows() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<WindowState> result;
    for (const auto& label : impl_->window_order) result.push_back(impl_->windows.find(label)->second);
    return result;
}

std::optional<WindowState> HeadlessDesktop::window(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->windows.find(label);
    if (found == impl_->windows.end()) return std::nullopt;
    return found->second;
}

bool HeadlessDesktop::application_hidden() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->application_hidden;
}

}  // namespace wynd::headless
