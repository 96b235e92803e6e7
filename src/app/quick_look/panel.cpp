#include "app/quick_look/panel.hpp"

#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "base/utf8.hpp"

namespace wynd::quick_look::panel {
namespace {

using Json = nlohmann::ordered_json;

// The main-thread slot of the one controller. Made on first use and never
// destroyed: at process end it is left as it is instead of being torn down
// with the main thread's locals, after the desktop it would call is gone.
std::shared_ptr<QuickLookController>& slot() {
    static auto* held = new std::shared_ptr<QuickLookController>();
    return *held;
}

// The thread that made the controller (the main thread); none before.
std::atomic<std::thread::id> OWNER{};

bool readable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string file_url(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

platform::PanelRect zero() { return {}; }

}  // namespace

std::optional<std::string> PreviewItem::preview_item_url() const {
    if (!readable(path_)) return std::nullopt;
    return file_url(path_);
}

std::optional<std::string> PreviewItem::preview_item_path() const {
    if (!readable(path_)) return std::nullopt;
    return path_;
}

std::optional<std::string> PreviewItem::preview_item_title() const {
    auto name = std::filesystem::path(path_).filename().string();
    if (name.empty()) return std::nullopt;
    return name;
}

std::shared_ptr<QuickLookController> QuickLookController::create(const shell::AppHandle& app) {
    return std::shared_ptr<QuickLookController>(new QuickLookController(app.core()));
}

std::optional<shell::AppHandle> QuickLookController::app() const {
    if (auto core = app_.lock()) return shell::AppHandle(std::move(core));
    return std::nullopt;
}

void QuickLookController::emit(Json payload) const {
    if (auto handle = app()) handle->emit_to(EVENT_TARGET, EVENT, std::move(payload));
}

PanelState QuickLookController::state() const {
    std::shared_lock lock(mutex_);
    return state_;
}

bool QuickLookController::controlling() const {
    std::shared_lock lock(mutex_);
    return state_.controlling;
}

bool QuickLookController::accepts_preview_panel_control(platform::PreviewPanel*) {
    std::shared_lock lock(mutex_);
    return state_.pending;
}

void QuickLookController::begin_preview_panel_control(platform::PreviewPanel* panel) {
    if (panel == nullptr) return;
    std::size_t index = 0;
    {
        std::shared_lock lock(mutex_);
        index = state_.index;
    }
    panel->set_delegate(weak_from_this());
    panel->set_current_preview_item_index(
        index > std::size_t(std::numeric_limits<std::int64_t>::max()) ? 0 : std::int64_t(index));
    std::unique_lock lock(mutex_);
    state_.controlling = true;
}

void QuickLookController::end_preview_panel_control(platform::PreviewPanel* panel) {
    if (panel != nullptr) panel->set_delegate({});
    bool was_set = false;
    std::vector<std::shared_ptr<PreviewItem>> released;
    {
        std::unique_lock lock(mutex_);
        was_set = state_.pending || state_.controlling;
        state_.pending = false;
        state_.controlling = false;
        released.swap(state_.items);
    }
    if (was_set) emit(Json{{"type", "close"}});
}

std::int64_t QuickLookController::number_of_preview_items(platform::PreviewPanel*) {
    std::shared_lock lock(mutex_);
    return std::int64_t(state_.items.size());
}

std::shared_ptr<platform::PreviewItem> QuickLookController::preview_item_at_index(platform::PreviewPanel*,
                                                                                  std::int64_t index) {
    std::shared_lock lock(mutex_);
    if (index < 0 || std::uint64_t(index) >= state_.items.size()) return nullptr;
    return state_.items[std::size_t(index)];
}

bool QuickLookController::handle_event(platform::PreviewPanel* panel, const platform::PanelEvent* event) {
    if (event == nullptr) return false;
    if (event->type != platform::PanelEvent::KEY_DOWN) return false;
    if ((event->modifier_flags & 0x1E0000) != 0) return false;
    switch (event->key_code) {
    case platform::PanelEvent::SPACE:
        if (panel != nullptr) panel->order_out();
        return true;
    case platform::PanelEvent::DOWN:
        emit(Json{{"type", "move"}, {"direction", "down"}});
        return true;
    case platform::PanelEvent::UP:
        emit(Json{{"type", "move"}, {"direction", "up"}});
        return true;
    default:
        return false;
    }
}

platform::PanelRect QuickLookController::source_frame_on_screen_for_preview_item(platform::PreviewPanel* panel,
                                                                                 const platform::PreviewItem* item) {
    if (item == nullptr) return zero();
    auto path = item_path(item);
    if (!path) return zero();
    std::optional<CssViewportRect> rect;
    std::optional<std::string> webview;
    {
        std::shared_lock lock(mutex_);
        if (auto found = state_.rects.find(*path); found != state_.rects.end()) rect = found->second;
        else if (state_.rects.size() == 1) rect = state_.rects.begin()->second;
        webview = state_.webview;
    }
    if (!webview || !rect || panel == nullptr) return zero();
    auto geometry = panel->view_geometry(*webview);
    if (!geometry) return zero();
    auto mapped = css_rect_to_view_points(*rect, geometry->flipped, geometry->width, geometry->height);
    if (!mapped || !geometry->on_screen) return zero();
    // The screen's origin is its top-left corner: a view with its origin at
    // the bottom-left turns its y around first.
    const double top = geometry->flipped ? mapped->y : geometry->height - mapped->y - mapped->height;
    return platform::PanelRect{geometry->on_screen->x + mapped->x, geometry->on_screen->y + top, mapped->width,
                               mapped->height};
}

std::optional<platform::TransitionImage> QuickLookController::transition_image_for_preview_item(
    platform::PreviewPanel*, const platform::PreviewItem* item) {
    if (item == nullptr) return std::nullopt;
    auto path = item_path(item);
    if (!path || !readable(*path)) return std::nullopt;
    // The file's icon at the desktop's icon size; all of it is content.
    return platform::TransitionImage{*path, platform::PanelRect{0, 0, 32, 32}};
}

std::optional<std::string> item_path(const platform::PreviewItem* item) {
    if (item == nullptr) return std::nullopt;
    if (!item->preview_item_url()) return std::nullopt;
    return item->preview_item_path();
}

void store_files(QuickLookController& controller, const std::string& webview, const std::vector<PreviewFile>& files,
                 std::size_t start) {
    std::vector<std::shared_ptr<PreviewItem>> items;
    std::unordered_map<std::string, CssViewportRect> rects;
    items.reserve(files.size());
    for (const auto& file : files) {
        auto text = base::utf8_lossy(file.path);
        if (file.rect) rects[text] = *file.rect;
        items.push_back(std::make_shared<PreviewItem>(std::move(text)));
    }
    std::vector<std::shared_ptr<PreviewItem>> released;
    std::unique_lock lock(controller.mutex_);
    controller.state_.pending = true;
    controller.state_.index = start;
    released.swap(controller.state_.items);
    controller.state_.items = std::move(items);
    controller.state_.rects = std::move(rects);
    controller.state_.webview = webview;
}

std::shared_ptr<QuickLookController> controller(const shell::AppHandle& app) {
    auto& held = slot();
    // A controller of an application that has ended (tests run several in
    // turn) serves no other.
    if (held && held->app_.lock() != app.core()) held.reset();
    if (!held) {
        held = QuickLookController::create(app);
        OWNER.store(std::this_thread::get_id());
    }
    return held;
}

std::shared_ptr<QuickLookController> current_controller() {
    if (OWNER.load() != std::this_thread::get_id()) return nullptr;
    return slot();
}

void perform(const shell::AppHandle& app, const std::string& webview, const std::vector<PreviewFile>& files,
             std::size_t start, RequestKind kind, base::Promise<Result<bool>>& answer) {
    auto reply = [&answer](Result<bool> result) { answer.set_value(std::move(result)); };
    if (!app.is_main_thread()) return reply(base::fail("Quick Look must run on the main thread."));
    auto& backend = app.backend();
    auto window = backend.web_views().window_of_webview(webview);
    if (!window) return reply(base::fail("Quick Look could not find the web view."));
    auto& windows = backend.window_system();
    if (!windows.has_window(*window)) return reply(base::fail("Quick Look could not find the Wynd window."));

    auto held = controller(app);
    auto& panel = app.facilities().preview_panel;
    if (!panel.linked(*window)) panel.link_controller(*window, held);
    if (!panel.shared()) return reply(base::fail("Quick Look panel is unavailable."));

    const bool visible = panel.visible();
    const std::int64_t index =
        start > std::size_t(std::numeric_limits<std::int64_t>::max()) ? 0 : std::int64_t(start);
    auto show = [&] {
        store_files(*held, webview, files, start);
        (void)windows.show_window(*window);
        (void)windows.focus_window(*window);
        panel.make_key_and_order_front();
    };
    auto refresh = [&] {
        store_files(*held, webview, files, start);
        if (!held->controlling()) panel.update_controller();
        panel.reload_data();
        panel.set_current_preview_item_index(index);
        panel.refresh_current_preview_item();
    };
    switch (kind) {
    case RequestKind::open:
        if (visible) refresh();
        else show();
        return reply(true);
    case RequestKind::toggle:
        if (visible) panel.order_out();
        else show();
        return reply(true);
    case RequestKind::update:
        if (!visible) return reply(false);
        refresh();
        return reply(true);
    case RequestKind::close:
        if (!visible) return reply(false);
        panel.order_out();
        return reply(true);
    }
}

void shutdown() {
    const auto owner = OWNER.load();
    if (owner == std::thread::id() || owner != std::this_thread::get_id()) return;
    auto released = std::move(slot());
    slot().reset();
    if (!released) return;
    if (auto app = released->app()) {
        auto& panel = app->facilities().preview_panel;
        if (panel.exists() && panel.visible()) panel.order_out();
    }
}

}  // namespace wynd::quick_look::panel
