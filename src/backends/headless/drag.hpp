#pragma once
// The headless desktop's drags: a drag starts from any existing window
// (unless the test has made windows refuse, as one without content does) and
// runs until the test ends it, which reports the end on the main thread: a
// drop that copies, a cancel (Escape) or a release over no target. A drag
// whose window closes ends, not taken. A test may ask a drag's text promise
// for its file at a path, as a destination does after the drop. Tests read
// the sessions started ({"op":"drags"}), end the running ones
// ({"op":"end_drag"}) and ask promises ({"op":"drag_promise"}) over the
// control socket too.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/drag.hpp"

namespace wynd::headless {

class HeadlessDesktop;

// How a test ends a drag.
enum class DragEnd { copy_drop, cancel, no_target };

struct DraggedItem {
    std::vector<std::string> types;   // a pasteboard item's types, in order
    platform::PasteboardItem item;
    std::optional<std::string> promise;  // a text promise's file name
    bool contents = false;               // the preview is this item's picture
};

struct DragSession {
    std::string window;
    std::string path;  // a file drag's file
    bool running = true;
    // A drag of items: the items, the preview's source ("picture", "image",
    // "icon" or "documents") and its drawn size and pointer offset.
    std::vector<DraggedItem> items;
    std::string preview;
    platform::DragPreview preview_geometry;
    std::optional<bool> taken;  // how it ended
};

class HeadlessDrag final : public platform::Drag {
public:
    explicit HeadlessDrag(HeadlessDesktop& desktop) : desktop_(desktop) {}

    Result<bool> drag_file(std::string_view label, const std::string& path, std::function<void()> ended) override;
    Result<bool> drag_items(const platform::ItemDrag& drag, std::function<void(bool taken)> ended) override;

    // Whether windows have content to drag from (else a drag answers false),
    // or a failure every start gives. Any thread.
    void set_content(bool content);
    void set_failure(std::optional<std::string> failure);
    // Every session started, oldest first. Any thread.
    std::vector<DragSession> sessions() const;
    // Ends the running sessions (`how`): each end is posted to the main
    // thread. Answers how many ended. Any thread.
    std::size_t end_all(DragEnd how = DragEnd::copy_drop);
    // Asks item `item` of session `session` (a text promise) for its file at
    // `path`, as a destination does; answers the error code the destination
    // gets: 0, or 512 when the file could not be written. nullopt when there
    // is no such promise. Any thread.
    std::optional<int> ask_promise(std::size_t session, std::size_t item, const std::string& path);
    // The window went away: its running drags end, not taken.
    void window_closed(const std::string& label);

private:
    void end_where(const std::function<bool(const DragSession&)>& which, bool taken);

    HeadlessDesktop& desktop_;
    mutable std::mutex mutex_;
    bool content_ = true;
    std::optional<std::string> failure_;
    std::vector<DragSession> sessions_;
    std::vector<std::function<void(bool)>> ends_;  // one per session; empty once ended
    std::vector<std::vector<std::function<bool(const std::string&)>>> writers_;  // promises' writers
};

}  // namespace wynd::headless
