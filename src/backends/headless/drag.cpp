// The headless desktop's drags and their control socket operations (listed
// in control_protocol.cpp).

#include "backends/headless/drag.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

Result<bool> HeadlessDrag::drag_file(std::string_view label, const std::string& path, std::function<void()> ended) {
    if (!desktop_.has_window(label)) return base::fail("The window " + std::string(label) + " no longer exists.");
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    if (!content_) return false;
    sessions_.push_back({std::string(label), path, true});
    ends_.push_back(std::move(ended));
    return true;
}

void HeadlessDrag::set_content(bool content) {
    std::lock_guard lock(mutex_);
    content_ = content;
}

void HeadlessDrag::set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::vector<DragSession> HeadlessDrag::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::size_t HeadlessDrag::end_all() {
    std::vector<std::function<void()>> ends;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            if (!sessions_[i].running) continue;
            sessions_[i].running = false;
            if (ends_[i]) ends.push_back(std::move(ends_[i]));
            ends_[i] = nullptr;
        }
    }
    const std::size_t count = ends.size();
    for (auto& end : ends) desktop_.post(std::move(end));
    return count;
}

namespace control {
namespace {

// {"op":"drags"} -> {"ok":[{"window","path","running"},…]}
std::string drags(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        Json out = Json::array();
        for (const auto& session : desktop.drag().sessions())
            out.push_back({{"window", session.window}, {"path", session.path}, {"running", session.running}});
        return ok(std::move(out));
    });
}

// {"op":"end_drag"} -> {"ok":n}  the user drops: the running sessions end
std::string end_drag(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] { return ok(desktop.drag().end_all()); });
}

constexpr Operation kDragOperations[] = {
    {"drags", drags},
    {"end_drag", end_drag},
};

}  // namespace

std::span<const Operation> drag_operations() { return kDragOperations; }

}  // namespace control
}  // namespace wynd::headless
