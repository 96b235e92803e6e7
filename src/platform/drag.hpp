#pragma once
// The drag facility: dragging things out of the application's windows into
// other applications. A drag starts from one of our windows while the left
// button is held and reports the end of its session on the main thread.
// Two kinds: a file drag (one file, offering copy, link and generic moves,
// shown as the file's icon) and a drag of items (pasteboard items with
// their types, or text promises, offering copy only, shown as a preview the
// caller chooses).
//
// The desktop the application runs on provides it (shell::Facilities::drag);
// modules reach it through the application handle. The default answers as a
// desktop without drags: nothing starts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "platform/pasteboard.hpp"

namespace wynd::platform {

inline constexpr std::string_view NO_DRAG_EVENT = "Could not create a mouse event for the drag.";
inline constexpr std::string_view NO_DRAG_OUT = "This desktop cannot drag anything out of its windows.";

// A file the destination names and asks for after the drop: a text promise.
// It offers its text (and HTML) as plain text (and HTML) too.
struct DragPromise {
    std::string name;  // the file name offered
    std::string text;
    std::optional<std::string> html;
    // Writes the promised file at `path`, creating or replacing it; false
    // when it could not. Called on whatever thread the desktop asks on.
    std::function<bool(const std::string& path)> write;
};

// One dragged item: a pasteboard item with its types, or a text promise.
using DragItem = std::variant<PasteboardItem, DragPromise>;

// What the drag shows under the pointer: the first source the desktop can
// draw, in this order; none of them, the desktop's picture of several
// documents.
struct DragPreview {
    std::optional<std::string> picture;     // encoded picture bytes (PNG)
    std::optional<std::string> image_data;  // a picture file's bytes, any format
    std::optional<std::string> icon_of;     // a path whose icon to show
    double width = 1;                       // drawn size, in points
    double height = 1;
    double hot_x = 0;                       // the pointer's distance from the
    double hot_y = 0;                       // drawn preview's left and top edges
};

struct ItemDrag {
    std::string label;  // the window dragged from
    std::vector<DragItem> items;
    DragPreview preview;
};

class Drag {
public:
    virtual ~Drag() = default;

    // Main thread. Starts dragging the file at `path` (as its URL) out of the
    // window `label`, shown as the file's icon at 48 by 48 points centred on
    // the pointer. `ended` runs once, on the main thread, when the session
    // ends. Answers whether a session started (false when the window has
    // nothing to drag from); fails with the desktop's sentence when the
    // window cannot be reached, or NO_DRAG_EVENT.
    virtual Result<bool> drag_file(std::string_view label, const std::string& path, std::function<void()> ended) {
        (void)label;
        (void)path;
        (void)ended;
        return false;
    }

    // Main thread. Starts dragging `drag.items` out of the window, the
    // preview under the pointer as the first item's picture, copy the only
    // operation offered. `ended` runs once, on the main thread, when the
    // session ends: with true when a destination took the drop by copying.
    // Answers whether a session started (false when the window has nothing
    // to drag from); fails with the desktop's sentence when the window
    // cannot be reached, NO_DRAG_EVENT, or (a desktop without drags)
    // NO_DRAG_OUT.
    virtual Result<bool> drag_items(const ItemDrag& drag, std::function<void(bool taken)> ended) {
        (void)drag;
        (void)ended;
        return base::fail(std::string(NO_DRAG_OUT));
    }
};

}  // namespace wynd::platform
