#pragma once
// The preview panel facility: the one shared panel that previews files. It
// shows no files of its own: it finds its controller through the key
// window's link (a window that served a preview request links the
// controller), asks it whether it takes control, then for the items and
// where each zooms from, and offers it every key press first.
//
// The desktop the application runs on provides it
// (shell::Facilities::preview_panel); modules reach it through the application
// handle. Every member runs on the main thread, and the panel calls its
// controller on the main thread. Links are weak: a controller that has been
// released is never reached again. A desktop without a preview panel has no
// shared panel (`shared` answers false) and keeps no links.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::platform {

class PreviewPanel;

// A rectangle on screen in points, top-left origin on the primary display.
struct PanelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

// A key event as the panel hands it to its controller.
struct PanelEvent {
    static constexpr std::uint32_t KEY_DOWN = 10;
    static constexpr std::uint32_t KEY_UP = 11;
    // Modifier flags.
    static constexpr std::uint64_t CAPS_LOCK = 0x10000;
    static constexpr std::uint64_t SHIFT = 0x20000;
    static constexpr std::uint64_t CONTROL = 0x40000;
    static constexpr std::uint64_t OPTION = 0x80000;
    static constexpr std::uint64_t COMMAND = 0x100000;
    // Key codes.
    static constexpr std::uint16_t SPACE = 49;
    static constexpr std::uint16_t ESCAPE = 53;
    static constexpr std::uint16_t LEFT = 123;
    static constexpr std::uint16_t RIGHT = 124;
    static constexpr std::uint16_t DOWN = 125;
    static constexpr std::uint16_t UP = 126;

    std::uint32_t type = KEY_DOWN;
    std::uint64_t modifier_flags = 0;
    std::uint16_t key_code = 0;
};

// One previewed item.
class PreviewItem {
public:
    virtual ~PreviewItem() = default;
    // The file's address ("file://…") while its file can be read; none once
    // it is gone.
    virtual std::optional<std::string> preview_item_url() const = 0;
    // The path of that file, read the same way.
    virtual std::optional<std::string> preview_item_path() const = 0;
    virtual std::optional<std::string> preview_item_title() const = 0;
};

// The picture the panel zooms from: the file's icon (by the file's path)
// with its size, and the part of it that holds the content.
struct TransitionImage {
    std::string path;
    PanelRect content;
};

// Whoever controls the panel.
class PreviewController {
public:
    virtual ~PreviewController() = default;
    virtual bool accepts_preview_panel_control(PreviewPanel* panel) = 0;
    virtual void begin_preview_panel_control(PreviewPanel* panel) = 0;
    virtual void end_preview_panel_control(PreviewPanel* panel) = 0;
    virtual std::int64_t number_of_preview_items(PreviewPanel* panel) = 0;
    virtual std::shared_ptr<PreviewItem> preview_item_at_index(PreviewPanel* panel, std::int64_t index) = 0;
    virtual bool handle_event(PreviewPanel* panel, const PanelEvent* event) = 0;
    virtual PanelRect source_frame_on_screen_for_preview_item(PreviewPanel* panel, const PreviewItem* item) = 0;
    virtual std::optional<TransitionImage> transition_image_for_preview_item(PreviewPanel* panel,
                                                                             const PreviewItem* item) = 0;
};

// Where a web view sits: its size in points, whether its origin is its
// top-left corner, and the screen position of its top-left corner when it
// is in a window.
struct ViewGeometry {
    double width = 0;
    double height = 0;
    bool flipped = true;
    std::optional<PanelRect> on_screen;
};

class PreviewPanel {
public:
    virtual ~PreviewPanel() = default;

    // The responder link of a window: the controller the panel finds when
    // that window is key. Nothing when the window is gone.
    virtual void link_controller(std::string_view window_label, std::weak_ptr<PreviewController> controller) {
        (void)window_label;
        (void)controller;
    }
    // Whether the window already links a live controller.
    virtual bool linked(std::string_view window_label) const {
        (void)window_label;
        return false;
    }
    // The geometry of a web view (its window's content).
    virtual Result<ViewGeometry> view_geometry(std::string_view webview_label) const {
        (void)webview_label;
        return base::fail("This desktop has no preview panel.");
    }

    // Whether the shared panel has been made, without making it.
    virtual bool exists() const { return false; }
    // Makes the shared panel on first use; false when the desktop has none.
    virtual bool shared() { return false; }

    // The members below act on the shared panel once it exists.
    virtual bool visible() const { return false; }
    // Makes the panel key and shows it: it looks for a controller through
    // the key window's link.
    virtual void make_key_and_order_front() {}
    // Hides the panel; its controller's control ends.
    virtual void order_out() {}
    // Looks for a controller again (another may take over).
    virtual void update_controller() {}
    virtual void reload_data() {}
    virtual void set_current_preview_item_index(std::int64_t index) { (void)index; }
    virtual std::int64_t current_preview_item_index() const { return 0; }
    virtual void refresh_current_preview_item() {}
    // The data source and delegate (the controller in control; none clears).
    virtual void set_delegate(std::weak_ptr<PreviewController> controller) { (void)controller; }
};

}  // namespace wynd::platform
