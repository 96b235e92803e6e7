#pragma once
// The theme facility: the application-wide light or dark choice and the
// appearance in effect, with a notice when that changes (by the choice or by
// the desktop's own setting while the application follows it).
//
// The desktop the application runs on provides it (shell::Facilities::theme);
// modules reach it through the application handle. Every member runs on the
// main thread. A desktop without themes is always light and tells nothing.
#include <functional>

namespace wynd::platform {

enum class ThemeChoice { light, dark, system };

class Theme {
public:
    virtual ~Theme() = default;
    virtual void choose(ThemeChoice choice) { (void)choice; }
    // Whether the appearance in effect is dark.
    virtual bool dark() const { return false; }
    // `handler` runs on the main thread after the appearance in effect may
    // have changed (replaces the previous one).
    virtual void on_change(std::function<void()> handler) { (void)handler; }
};

}  // namespace wynd::platform
