#pragma once
// The Quick Look panel's side on the main thread: the request handler, the
// controller that serves the shared preview panel its items, and the
// shutdown at exit.
//
// Everything here runs on the main thread: requests arrive as posted jobs
// and the panel calls the controller and its items there. The one controller
// lives in a main-thread slot from the first request until `shutdown`; each
// window that served a request links it (weakly), so the panel finds it when
// that window is key, and never after it was released.

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/quick_look/quick_look.hpp"
#include "base/exec/future.hpp"
#include "platform/preview_panel.hpp"
#include "shell/app.hpp"

namespace wynd::quick_look::panel {

// The page event of the panel's key presses and of its end.
inline constexpr std::string_view EVENT = "wynd://quick-look";
// The label of the web views that receive it.
inline constexpr std::string_view EVENT_TARGET = "main";

// One previewed file, by its path (invalid UTF-8 replaced by U+FFFD).
class PreviewItem final : public platform::PreviewItem {
public:
    explicit PreviewItem(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // A file address while the file's metadata can be read (links followed).
    std::optional<std::string> preview_item_url() const override;
    std::optional<std::string> preview_item_path() const override;
    // The path's last component; none when it has none.
    std::optional<std::string> preview_item_title() const override;

private:
    std::string path_;
};

struct PanelState {
    std::vector<std::shared_ptr<PreviewItem>> items;
    std::unordered_map<std::string, CssViewportRect> rects;
    std::size_t index = 0;
    std::optional<std::string> webview;  // the web view of the last stored request
    bool pending = false;                // files stored, control not yet ended
    bool controlling = false;            // between begin and end of panel control
};

class QuickLookController final : public platform::PreviewController,
                                  public std::enable_shared_from_this<QuickLookController> {
public:
    static std::shared_ptr<QuickLookController> create(const shell::AppHandle& app);

    bool accepts_preview_panel_control(platform::PreviewPanel* panel) override;
    void begin_preview_panel_control(platform::PreviewPanel* panel) override;
    void end_preview_panel_control(platform::PreviewPanel* panel) override;
    std::int64_t number_of_preview_items(platform::PreviewPanel* panel) override;
    std::shared_ptr<platform::PreviewItem> preview_item_at_index(platform::PreviewPanel* panel,
                                                                 std::int64_t index) override;
    bool handle_event(platform::PreviewPanel* panel, const platform::PanelEvent* event) override;
    platform::PanelRect source_frame_on_screen_for_preview_item(platform::PreviewPanel* panel,
                                                                const platform::PreviewItem* item) override;
    std::optional<platform::TransitionImage> transition_image_for_preview_item(
        platform::PreviewPanel* panel, const platform::PreviewItem* item) override;

    // A copy of the state, for tests.
    PanelState state() const;
    bool controlling() const;
    std::optional<shell::AppHandle> app() const;

private:
    friend std::shared_ptr<QuickLookController> controller(const shell::AppHandle& app);
    friend void store_files(QuickLookController& controller, const std::string& webview,
                            const std::vector<PreviewFile>& files, std::size_t start);
    explicit QuickLookController(std::weak_ptr<shell::AppCore> app) : app_(std::move(app)) {}
    void emit(nlohmann::ordered_json payload) const;

    // The controller lives in a process-wide slot: it holds the application
    // weakly, so it never keeps an ended application alive.
    std::weak_ptr<shell::AppCore> app_;
    mutable std::shared_mutex mutex_;
    PanelState state_;
};

// The request job: answers exactly once into `answer`.
void perform(const shell::AppHandle& app, const std::string& webview, const std::vector<PreviewFile>& files,
             std::size_t start, RequestKind kind, base::Promise<Result<bool>>& answer);

// The controller, made on first use.
std::shared_ptr<QuickLookController> controller(const shell::AppHandle& app);
// The controller if one exists (main thread), for tests.
std::shared_ptr<QuickLookController> current_controller();

// Hands a new file list to the controller: items built first, then stored
// in one write (pending set, index, items, rects, web view).
void store_files(QuickLookController& controller, const std::string& webview, const std::vector<PreviewFile>& files,
                 std::size_t start);

// The path of the file the item reports, none once it is gone.
std::optional<std::string> item_path(const platform::PreviewItem* item);

// Main thread only (elsewhere nothing): hides the panel when it exists and
// is visible (it is never made for this) and releases the controller.
void shutdown();

}  // namespace wynd::quick_look::panel
