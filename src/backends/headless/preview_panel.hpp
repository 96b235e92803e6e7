#pragma once
// The headless desktop's shared preview panel: a small model of the real
// one. It is made on first use; shown, it takes the controller that the key
// window links (weakly: a released controller is never reached) when that
// controller accepts, reads the current item's title and address and where
// it zooms from, and offers key presses to the controller first (then Left
// and Right change the item, Escape hides it). Tests and the control
// socket press keys, close it as the user, and read it.
//
// The platform members and the user's actions run on the main thread (the
// control socket posts them there); `snapshot` may be read on any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/preview_panel.hpp"

namespace wynd::headless {

class HeadlessDesktop;

struct PreviewPanelState {
    bool exists = false;
    bool visible = false;
    bool controlled = false;  // a controller has control
    std::int64_t index = 0;
    std::int64_t count = 0;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<platform::PanelRect> source_frame;
    std::optional<platform::TransitionImage> transition;
};

class HeadlessPreviewPanel final : public platform::PreviewPanel {
public:
    explicit HeadlessPreviewPanel(HeadlessDesktop& desktop) : desktop_(desktop) {}

    void link_controller(std::string_view window_label, std::weak_ptr<platform::PreviewController> controller) override;
    bool linked(std::string_view window_label) const override;
    Result<platform::ViewGeometry> view_geometry(std::string_view webview_label) const override;
    bool exists() const override;
    bool shared() override;
    bool visible() const override;
    void make_key_and_order_front() override;
    void order_out() override;
    void update_controller() override;
    void reload_data() override;
    void set_current_preview_item_index(std::int64_t index) override;
    std::int64_t current_preview_item_index() const override;
    void refresh_current_preview_item() override;
    void set_delegate(std::weak_ptr<platform::PreviewController> controller) override;

    // ---- the user (main thread) ------------------------------------------
    // A key press (or release) while the panel is visible; whether the
    // controller or the panel handled it.
    bool press_key(const platform::PanelEvent& event);
    // The user closes the panel.
    void close();

    PreviewPanelState snapshot() const;

private:
    std::shared_ptr<platform::PreviewController> key_window_controller() const;
    void take_control();
    void read_current();

    HeadlessDesktop& desktop_;
    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<platform::PreviewController>, std::less<>> links_;
    std::weak_ptr<platform::PreviewController> in_control_;
    std::weak_ptr<platform::PreviewController> delegate_;
    PreviewPanelState state_;
};

}  // namespace wynd::headless
