#pragma once
// The headless desktop's window list: the entries a test (or the control
// socket, {"op":"window_list"}) sets, front to back, answered as they are,
// or no list at all when the test asks for that. Like macOS's window server
// it leaves out the names of other processes' windows while the privacy
// model does not allow screen capture.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/window_list.hpp"

namespace wynd::headless {

class HeadlessPrivacy;

class HeadlessWindowList final : public platform::WindowList {
public:
    explicit HeadlessWindowList(HeadlessPrivacy& privacy) : privacy_(privacy) {}

    std::optional<std::vector<platform::WindowEntry>> on_screen() const override;
    void set(const std::vector<platform::ListedWindow>& rows);
    // Entries of any value; nullopt: the window server gives no list.
    void set_entries(std::optional<std::vector<platform::WindowEntry>> entries);
    // How many times the list was read.
    std::size_t reads() const;

private:
    HeadlessPrivacy& privacy_;
    mutable std::mutex mutex_;
    std::optional<std::vector<platform::WindowEntry>> entries_ = std::vector<platform::WindowEntry>{};
    mutable std::size_t reads_ = 0;
};

}  // namespace wynd::headless
