#pragma once
// Drag-out: typed items dragged out of a window to another application,
// started on the main thread while the left button is held, with the page's
// preview under the pointer. At most one runs at a time: the current drag
// is a slot of the main thread, filled at the start and emptied at the end.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "exchange/files/pasteboard_items.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::transfer {

inline constexpr std::string_view DRAG_FAILED = "Could not drag that.";
inline constexpr std::string_view NOT_MAIN_THREAD = "A drag starts on the main thread.";
inline constexpr std::string_view NO_START = "Could not start the drag.";

// The page's preview: its size in points and where the pointer is on it
// (from its left and top edges; absent: the middle).
struct DragPreview {
    double width = 0;
    double height = 0;
    std::optional<double> x;
    std::optional<double> y;
};

// {width, height, x?, y?}: numbers (x and y may be null), no other key.
// Fails with what the value must be, for the invalid-argument sentence.
Result<DragPreview> read_drag_preview(const nlohmann::ordered_json& value);

// The preview as drawn: scale s = min(1, 240 / max(1, width, height)), size
// max(1, side × s), the pointer at (x × s, y × s).
struct DrawnPreview {
    double scale = 1;
    double width = 1;
    double height = 1;
    double hot_x = 0;
    double hot_y = 0;
};
DrawnPreview drawn(const DragPreview& preview);

// The file name of a text promise: its first line with something in it,
// trimmed, at most 60 characters, with "/", ":", "\" and controls made
// spaces and leading dots removed; "Note" when nothing is left; ".txt".
std::string promised_name(std::string_view text);

// Writes a promised text file at `path` (created or replaced); false when
// it cannot. Any thread.
bool write_promise(const std::string& path, std::string_view text);

namespace drag {

// Main thread. Starts the drag of `items` out of the window `label`.
// Answers false when no drag starts (the left button is up, a drag is
// running, the window has nothing to drag from), else true, and then
// `taken` runs once when the drag ends; or fails with a sentence. When it
// does not answer true, `taken` is dropped uncalled.
Result<bool> start(const shell::AppHandle& app, const std::string& label, const std::vector<files::PasteboardItem>& items,
                   const DragPreview& preview, std::function<void(bool taken)> taken);

// Whether a drag-out runs now (main thread).
bool running();

}  // namespace drag
}  // namespace wynd::transfer
