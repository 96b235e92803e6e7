#pragma once
// A small progress panel a desktop may draw while the application starts or
// updates before any window of its own exists: a title, a wrapping detail
// label that may be hidden, and an indeterminate progress bar. Main thread
// only.

#include <string>

namespace wynd::shell {

struct ProgressPanelState {
    std::string title;
    std::string label;
    bool label_hidden = true;
};

// One panel on screen. Dropping it closes it; after `close` (or once the
// desktop has shut down) every call does nothing.
class ProgressPanel {
public:
    virtual ~ProgressPanel() = default;
    virtual void update(const ProgressPanelState& state) = 0;
    virtual void close() = 0;
};

}  // namespace wynd::shell
