#pragma once
// The headless desktop's window list: the rows a test (or the control
// socket, {"op":"window_list"}) sets, front to back, answered as they are.

#include <mutex>
#include <vector>

#include "platform/window_list.hpp"

namespace wynd::headless {

class HeadlessWindowList final : public platform::WindowList {
public:
    Result<std::vector<platform::ListedWindow>> on_screen() const override;
    void set(std::vector<platform::ListedWindow> rows);

private:
    mutable std::mutex mutex_;
    std::vector<platform::ListedWindow> rows_;
};

}  // namespace wynd::headless
