#pragma once
// The headless desktop's workspace: it launches nothing and records what the
// application asked it to open outside, in order, for tests and the control
// socket ({"op":"opened_external"}); what it answers is set by tests
// ({"op":"open_answer"}).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.hpp"

namespace wynd::headless {

class HeadlessWorkspace final : public platform::Workspace {
public:
    // Records `url` and gives the answer set with `set_answer` (true unless
    // a test set another). Any thread.
    Result<bool> open_outside(std::string_view url) override;

    // What opening answers from now on: true (opened), false (the desktop
    // declined) or an error sentence. Any thread.
    void set_answer(Result<bool> answer);

    // What the application asked to open outside (links in the browser,
    // folders in the file manager), in order. Any thread.
    std::vector<std::string> opened_outside() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    Result<bool> answer_ = true;
};

}  // namespace wynd::headless
