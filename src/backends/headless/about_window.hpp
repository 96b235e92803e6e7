#pragma once
// The headless desktop's About window: the description it was built from,
// how often it came to the front, whether it is shown and the copy button's
// title; a test (or the control socket, {"op":"about"} and
// {"op":"about_press","button":"terms"|"acknowledgements"|"copy"}) presses
// its buttons and closes it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/about_window.hpp"

namespace wynd::headless {

struct AboutState {
    platform::AboutDescription description;
    std::string copy_title;
    bool shown = false;
    int builds = 0;
    int raises = 0;
};

class HeadlessAboutWindow final : public platform::AboutWindow {
public:
    bool built() const override;
    Status build(const platform::AboutDescription& description,
                 std::function<void(platform::AboutButton)> pressed) override;
    void raise() override;
    void set_copy_title(const std::string& title) override;

    // None until built.
    std::optional<AboutState> state() const;
    // Main thread: the user presses a button, or closes the window.
    Status press(platform::AboutButton button);
    void close();

private:
    mutable std::mutex mutex_;
    std::optional<AboutState> state_;
    std::function<void(platform::AboutButton)> pressed_;
};

}  // namespace wynd::headless
