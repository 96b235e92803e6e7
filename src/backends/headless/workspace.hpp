#pragma once
// The headless desktop's workspace: it records what the application asked
// it to open outside, in order, for tests and the control socket
// ({"op":"opened_external"}, {"op":"open_requests"}), launches nothing and
// answers what tests set ({"op":"open_answer"}), unless a test names a tool
// (WYND_OPENER_TOOL), which then runs with the macOS tool line ("open" and
// its options).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.hpp"

namespace wynd::headless {

class HeadlessWorkspace final : public platform::Workspace {
public:
    // Records the request; gives the answer set with `set_answer` (true
    // unless a test set another), or the named tool. Any thread.
    Result<platform::Preparation> prepare(const platform::OpenRequest& request) override;

    // What opening answers from now on: true (opened), false (the desktop
    // declined) or an error sentence. Any thread.
    void set_answer(Result<bool> answer);

    // The URLs the application asked to open (links in the browser, in an
    // application), in order. Any thread.
    std::vector<std::string> opened_outside() const;
    // Every request, in order. Any thread.
    std::vector<platform::OpenRequest> requests() const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::OpenRequest> requests_;
    Result<bool> answer_ = true;
};

}  // namespace wynd::headless
