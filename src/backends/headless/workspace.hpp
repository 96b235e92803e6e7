#pragma once
// The headless desktop's workspace: it launches nothing and records what the
// application asked it to open outside, in order, for tests and the control
// socket ({"op":"opened_external"}).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.hpp"

namespace wynd::headless {

class HeadlessWorkspace final : public platform::Workspace {
public:
    // Records `url` and answers true. Any thread.
    Result<bool> open_outside(std::string_view url) override;

    // What the application asked to open outside (links in the browser,
    // folders in the file manager), in order. Any thread.
    std::vector<std::string> opened_outside() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace wynd::headless
