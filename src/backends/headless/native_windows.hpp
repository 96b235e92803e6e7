#pragma once
// The headless desktop's native windows: per window a record of every
// native attribute the application set (number, level, behaviour, movable,
// opaque, shadow, the ignore-mouse switch and how often it was written) and
// its glass views. The frame is the shell's window frame carried into the
// system's space with the primary screen; setting it tells the move handler
// from inside the call, as AppKit does. Tests read and set records here and
// through the control socket ({"op":"native_window"}, {"op":"user_moves"}).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/glass_views.hpp"
#include "platform/native_windows.hpp"

namespace wynd::headless {

class HeadlessDesktop;
class HeadlessScreens;

struct NativeWindowRecord {
    platform::WindowAttributes attributes;
    std::size_t ignore_writes = 0;    // writes of the ignore-mouse switch
    std::size_t front_orders = 0;     // times ordered to the front
    std::size_t back_orders = 0;      // times sent to the back
    std::vector<platform::SubView> subviews;  // back to front; the page's view first
    // What the user and the system decide: the workspace shown, windows of
    // other applications over it, the standard buttons and their alpha.
    bool on_active_space = true;
    bool unobscured = true;
    std::optional<platform::StandardButtons> buttons;
    double buttons_alpha = 1;
};

class HeadlessNativeWindows final : public platform::NativeWindows {
public:
    HeadlessNativeWindows(HeadlessDesktop& desktop, HeadlessScreens& screens);

    Result<platform::WindowAttributes> attributes(std::string_view label) const override;
    Status set_level(std::string_view label, std::int64_t level) override;
    Status set_behaviour(std::string_view label, std::uint64_t behaviour) override;
    Status set_movable(std::string_view label, bool movable) override;
    Status set_opaque(std::string_view label, bool opaque) override;
    Status set_shadow(std::string_view label, bool shadow) override;
    Status set_ignores_mouse(std::string_view label, bool ignores) override;
    Result<platform::SystemRect> frame(std::string_view label) const override;
    Status set_frame(std::string_view label, const platform::SystemRect& frame) override;
    Status order_front(std::string_view label) override;
    Status order_back(std::string_view label) override;
    void on_moved(std::function<void(const std::string& label)> handler) override;
    // Visible, minimized and key from the window; the rest from the record;
    // the screen is the one holding the frame's centre.
    Result<platform::WindowPlacement> placement(std::string_view label) const override;
    Result<std::optional<platform::StandardButtons>> standard_buttons(std::string_view label) const override;
    Status place_standard_buttons(std::string_view label, const platform::StandardButtons& frames,
                                  double alpha) override;

    // ---- the desktop's side -------------------------------------------------
    // A window was made (numbered in creation order from 1) or closed.
    void created(const std::string& label, bool transparent);
    void closed(const std::string& label);
    // A copy of a window's record.
    std::optional<NativeWindowRecord> record(std::string_view label) const;
    // Runs `change` on a window's record under the lock; false when there is none.
    bool change(std::string_view label, const std::function<void(NativeWindowRecord&)>& change);
    // The user (or the system) moves a window: its frame changes and the
    // move handler runs. Main thread.
    Status user_moves(std::string_view label, const platform::SystemRect& frame);
    std::uint64_t next_view_id();

private:
    Status with_record(std::string_view label, const std::function<void(NativeWindowRecord&)>& change);
    void moved(const std::string& label);

    HeadlessDesktop& desktop_;
    HeadlessScreens& screens_;
    mutable std::mutex mutex_;
    std::map<std::string, NativeWindowRecord, std::less<>> records_;
    std::uint64_t next_number_ = 1;
    std::uint64_t next_view_ = 1;
    std::function<void(const std::string&)> moved_;
};

}  // namespace wynd::headless
