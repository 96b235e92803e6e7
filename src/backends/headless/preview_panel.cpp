// The headless desktop's preview panel and its control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/preview_panel.hpp"

#include <algorithm>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

void HeadlessPreviewPanel::link_controller(std::string_view window_label,
                                           std::weak_ptr<platform::PreviewController> controller) {
    if (!desktop_.has_window(window_label)) return;
    std::lock_guard lock(mutex_);
    links_.insert_or_assign(std::string(window_label), std::move(controller));
}

bool HeadlessPreviewPanel::linked(std::string_view window_label) const {
    std::lock_guard lock(mutex_);
    auto found = links_.find(window_label);
    return found != links_.end() && !found->second.expired();
}

Result<platform::ViewGeometry> HeadlessPreviewPanel::view_geometry(std::string_view webview_label) const {
    auto window = desktop_.window_of_webview(webview_label);
    if (!window) return std::unexpected(window.error());
    auto frame = desktop_.window_frame(*window);
    if (!frame) return std::unexpected(frame.error());
    // The web view fills its window; its origin is its top-left corner.
    return platform::ViewGeometry{frame->width, frame->height, true,
                                  platform::PanelRect{frame->x, frame->y, frame->width, frame->height}};
}

bool HeadlessPreviewPanel::exists() const {
    std::lock_guard lock(mutex_);
    return state_.exists;
}

bool HeadlessPreviewPanel::shared() {
    std::lock_guard lock(mutex_);
    state_.exists = true;
    return true;
}

bool HeadlessPreviewPanel::visible() const {
    std::lock_guard lock(mutex_);
    return state_.visible;
}

std::shared_ptr<platform::PreviewController> HeadlessPreviewPanel::key_window_controller() const {
    for (const auto& window : desktop_.windows()) {
        if (!window.focused) continue;
        std::lock_guard lock(mutex_);
        auto found = links_.find(window.label);
        return found == links_.end() ? nullptr : found->second.lock();
    }
    return nullptr;
}

// The controller of the key window takes control when it accepts; one that
// had it before loses it first. Never called with the lock held: the
// controllers call back.
void HeadlessPreviewPanel::take_control() {
    auto candidate = key_window_controller();
    std::shared_ptr<platform::PreviewController> current;
    {
        std::lock_guard lock(mutex_);
        current = in_control_.lock();
    }
    if (candidate == current) return;
    if (candidate == nullptr || !candidate->accepts_preview_panel_control(this)) return;
    if (current) {
        {
            std::lock_guard lock(mutex_);
            in_control_.reset();
        }
        current->end_preview_panel_control(this);
    }
    {
        std::lock_guard lock(mutex_);
        in_control_ = candidate;
    }
    candidate->begin_preview_panel_control(this);
}

void HeadlessPreviewPanel::make_key_and_order_front() {
    {
        std::lock_guard lock(mutex_);
        state_.exists = true;
        state_.visible = true;
    }
    take_control();
    reload_data();
}

void HeadlessPreviewPanel::order_out() {
    std::shared_ptr<platform::PreviewController> current;
    {
        std::lock_guard lock(mutex_);
        if (!state_.visible) return;
        state_.visible = false;
        current = in_control_.lock();
        in_control_.reset();
    }
    if (current) current->end_preview_panel_control(this);
    read_current();
}

void HeadlessPreviewPanel::update_controller() {
    bool shown = false;
    {
        std::lock_guard lock(mutex_);
        shown = state_.visible;
    }
    if (shown) take_control();
}

void HeadlessPreviewPanel::reload_data() { read_current(); }

void HeadlessPreviewPanel::set_current_preview_item_index(std::int64_t index) {
    {
        std::lock_guard lock(mutex_);
        state_.index = index;
    }
    read_current();
}

std::int64_t HeadlessPreviewPanel::current_preview_item_index() const {
    std::lock_guard lock(mutex_);
    return state_.index;
}

void HeadlessPreviewPanel::refresh_current_preview_item() { read_current(); }

void HeadlessPreviewPanel::set_delegate(std::weak_ptr<platform::PreviewController> controller) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(controller);
}

// Asks the controller in control (as data source) for the current item.
void HeadlessPreviewPanel::read_current() {
    std::shared_ptr<platform::PreviewController> source;
    std::int64_t index = 0;
    {
        std::lock_guard lock(mutex_);
        source = in_control_.lock();
        index = state_.index;
    }
    PreviewPanelState read;
    if (source) {
        read.controlled = true;
        read.count = source->number_of_preview_items(this);
        if (read.count > 0) index = std::clamp<std::int64_t>(index, 0, read.count - 1);
        if (auto item = source->preview_item_at_index(this, index)) {
            read.title = item->preview_item_title();
            read.url = item->preview_item_url();
            read.source_frame = source->source_frame_on_screen_for_preview_item(this, item.get());
            read.transition = source->transition_image_for_preview_item(this, item.get());
        }
    }
    std::lock_guard lock(mutex_);
    state_.controlled = read.controlled;
    state_.count = read.count;
    state_.index = index;
    state_.title = std::move(read.title);
    state_.url = std::move(read.url);
    state_.source_frame = read.source_frame;
    state_.transition = std::move(read.transition);
}

bool HeadlessPreviewPanel::press_key(const platform::PanelEvent& event) {
    std::shared_ptr<platform::PreviewController> delegate;
    std::int64_t index = 0;
    std::int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (!state_.visible) return false;
        delegate = delegate_.lock();
        index = state_.index;
        count = state_.count;
    }
    if (delegate && delegate->handle_event(this, &event)) return true;
    if (event.type != platform::PanelEvent::KEY_DOWN) return false;
    switch (event.key_code) {
    case platform::PanelEvent::LEFT:
        if (index > 0) set_current_preview_item_index(index - 1);
        return true;
    case platform::PanelEvent::RIGHT:
        if (index + 1 < count) set_current_preview_item_index(index + 1);
        return true;
    case platform::PanelEvent::ESCAPE:
        order_out();
        return true;
    default:
        return false;
    }
}

void HeadlessPreviewPanel::close() { order_out(); }

PreviewPanelState HeadlessPreviewPanel::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

namespace control {
namespace {

Json rect_array(const std::optional<platform::PanelRect>& rect) {
    if (!rect) return nullptr;
    return Json::array({rect->x, rect->y, rect->width, rect->height});
}

// {"op":"preview_panel"} -> the panel as it is now.
std::string preview_panel(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&desktop] {
        const auto state = desktop.preview_panel().snapshot();
        return ok(Json{{"exists", state.exists},
                       {"visible", state.visible},
                       {"controlled", state.controlled},
                       {"index", state.index},
                       {"count", state.count},
                       {"title", state.title ? Json(*state.title) : Json(nullptr)},
                       {"url", state.url ? Json(*state.url) : Json(nullptr)},
                       {"sourceFrame", rect_array(state.source_frame)}});
    });
}

// {"op":"preview_panel_key","code":n,"flags":n,"type":10|11} -> {"ok":<handled>}
std::string preview_panel_key(HeadlessDesktop& desktop, const Json& request) {
    auto code = request.find("code");
    if (code == request.end() || !code->is_number_unsigned())
        return err("preview_panel_key needs \"code\" as a whole number.");
    platform::PanelEvent event;
    event.key_code = code->get<std::uint16_t>();
    event.modifier_flags = request.value("flags", std::uint64_t{0});
    event.type = request.value("type", platform::PanelEvent::KEY_DOWN);
    return on_main(desktop, [&desktop, event] { return ok(desktop.preview_panel().press_key(event)); });
}

// {"op":"preview_panel_close"}: the user closes the panel.
std::string preview_panel_close(HeadlessDesktop& desktop, const Json&) {
    return on_main(desktop, [&desktop] {
        desktop.preview_panel().close();
        return ok(true);
    });
}

constexpr Operation kPreviewPanelOperations[] = {
    {"preview_panel", preview_panel},
    {"preview_panel_key", preview_panel_key},
    {"preview_panel_close", preview_panel_close},
};

}  // namespace

std::span<const Operation> preview_panel_operations() { return kPreviewPanelOperations; }

}  // namespace control
}  // namespace wynd::headless
