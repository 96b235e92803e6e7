#pragma once
// The headless desktop's drags: a file drag starts from any existing window
// (unless the test has made windows refuse, as one without content does) and
// runs until the test ends it, which reports the end on the main thread.
// Tests read the sessions started ({"op":"drags"}) and end the running ones
// ({"op":"end_drag"}) over the control socket too.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/drag.hpp"

namespace wynd::headless {

class HeadlessDesktop;

struct DragSession {
    std::string window;
    std::string path;
    bool running = true;
};

class HeadlessDrag final : public platform::Drag {
public:
    explicit HeadlessDrag(HeadlessDesktop& desktop) : desktop_(desktop) {}

    Result<bool> drag_file(std::string_view label, const std::string& path, std::function<void()> ended) override;

    // Whether windows have content to drag from (else a drag answers false),
    // or a failure every start gives. Any thread.
    void set_content(bool content);
    void set_failure(std::optional<std::string> failure);
    // Every session started, oldest first. Any thread.
    std::vector<DragSession> sessions() const;
    // Ends the running sessions: each end is posted to the main thread.
    // Answers how many ended. Any thread.
    std::size_t end_all();

private:
    HeadlessDesktop& desktop_;
    mutable std::mutex mutex_;
    bool content_ = true;
    std::optional<std::string> failure_;
    std::vector<DragSession> sessions_;
    std::vector<std::function<void()>> ends_;  // one per session; empty once ended
};

}  // namespace wynd::headless
