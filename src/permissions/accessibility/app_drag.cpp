#include "permissions/accessibility/app_drag.hpp"

#include <atomic>
#include <memory>
#include <optional>

#include "base/exec/future.hpp"
#include "base/json.hpp"
#include "shell/app.hpp"

namespace wynd::accessibility::drag {
namespace {

// The running session: a number per start, held from the start until the
// desktop reports its end. Touched only on the main thread.
struct ActiveSource {
    std::optional<std::uint64_t> session;
    std::uint64_t next = 0;
};

ActiveSource& active_source(const shell::AppHandle& app) {
    if (auto* found = app.try_state<ActiveSource>()) return *found;
    app.manage<ActiveSource>();
    return app.state<ActiveSource>();
}

// The end of session `id`: the leading page hears of it, then the slot
// empties. The closure keeps the application weakly, so a drag that never
// ends holds nothing alive.
std::function<void()> session_ended(const shell::AppHandle& app, std::uint64_t id) {
    return [core = std::weak_ptr<shell::AppCore>(app.core()), id] {
        auto alive = core.lock();
        if (!alive) return;
        shell::AppHandle app(std::move(alive));
        notify_leader(app, END_EVENT);
        auto& slot = active_source(app);
        if (slot.session == id) slot.session.reset();
    };
}

}  // namespace

bool active(const shell::AppHandle& app) { return active_source(app).session.has_value(); }

std::expected<bool, std::string> start(const shell::AppHandle& app, std::string_view overlay,
                                       const std::string& bundle_path) {
    if (!base::json::is_valid_utf8(bundle_path)) return false;
    if (!app.is_main_thread()) return std::unexpected(std::string(OFF_MAIN_THREAD));
    auto pointer = app.facilities().pointer.read();
    if (!pointer || (pointer->buttons & 1) == 0) return false;
    auto& slot = active_source(app);
    if (slot.session) return false;
    if (!app.get_webview_window(overlay)) return std::unexpected("The window " + std::string(overlay) + " no longer exists.");

    // The main window would cover System Settings: send it back while it is
    // shown on this workspace.
    if (auto main = app.get_webview_window("window"); main && main->is_visible().value_or(false)) {
        auto placement = app.facilities().native_windows.placement("window");
        if (placement && !placement->minimized && placement->on_active_space)
            (void)app.facilities().native_windows.order_back("window");
    }

    const std::uint64_t id = slot.next++;
    slot.session = id;
    auto started = app.facilities().drag.drag_file(overlay, bundle_path, session_ended(app, id));
    if (!started || !*started) {
        if (slot.session == id) slot.session.reset();
        if (!started) return std::unexpected(started.error());
        return false;
    }
    return slot.session == id;
}

std::expected<bool, Error> start_from_elsewhere(const shell::AppHandle& app, std::string_view overlay,
                                                const std::string& bundle_path, std::chrono::milliseconds wait) {
    auto promise = std::make_shared<base::Promise<std::expected<bool, std::string>>>();
    auto answer = promise->future();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto posted = app.run_on_main_thread(
        [app, promise, cancelled, overlay = std::string(overlay), bundle_path] {
            if (cancelled->load()) return;
            promise->set_value(start(app, overlay, bundle_path));
        });
    if (!posted) return std::unexpected(Error{"drag", posted.error()});
    promise.reset();
    auto started = answer.wait_for(wait);
    if (!started) {
        cancelled->store(true);
        return std::unexpected(Error{"drag", std::string(NOT_STARTED)});
    }
    if (!*started) return std::unexpected(Error{"drag", started->error()});
    return **started;
}

}  // namespace wynd::accessibility::drag
