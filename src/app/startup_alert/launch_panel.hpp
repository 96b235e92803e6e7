#pragma once
// The launch progress panel: a small titled panel with a detail label and an
// indeterminate progress bar, shown while the runtime starts, migrates
// projects or installs an update before any interface window exists.
//
// The panel's texts live here; a desktop that can draw it installs a
// PanelView factory (the headless desktop keeps the texts only). Main thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wynd::startup_alert {

inline constexpr const char* kOpeningTitle = "Opening Wynd";
inline constexpr const char* kUpdatingTitle = "Updating Wynd";
inline constexpr const char* kPreparingLabel = "Preparing your projects for the latest version";
inline constexpr const char* kDownloadingLabel = "Downloading the latest version";

// What a panel on screen shows.
struct PanelState {
    std::string title;
    std::string label;
    bool label_hidden = true;
};

// The native side of one panel: 332 x 92 points, titled only, a wrapping
// label at (22, 43, 288, 36) and a bar at (22, 17, 288, 16), centred and
// ordered front without activating the application.
class PanelView {
public:
    virtual ~PanelView() = default;
    virtual void update(const PanelState& state) = 0;
    virtual void close() = 0;
};
using PanelViewFactory = std::function<std::unique_ptr<PanelView>(const PanelState&)>;
void set_panel_view_factory(PanelViewFactory factory);

class LaunchPanel {
public:
    // Builds and shows a new panel titled "Opening Wynd" with the label
    // "Preparing your projects for the latest version", hidden.
    static LaunchPanel show();

    LaunchPanel(LaunchPanel&&) noexcept;
    LaunchPanel& operator=(LaunchPanel&&) noexcept;
    ~LaunchPanel();  // orders the panel out

    // The title and label rule: when `updating` equals the label's hidden
    // state (the panel shows the other mode), switch the title and show the
    // label exactly while updating; otherwise change nothing.
    void apply_mode(bool updating);
    // "Updating Wynd" with "Downloading the latest version" shown.
    void show_download();

    const PanelState& state() const { return state_; }

private:
    LaunchPanel(unsigned id, std::unique_ptr<PanelView> view);
    void publish();
    void withdraw();
    unsigned id_ = 0;  // 0 once moved from
    PanelState state_;
    std::unique_ptr<PanelView> view_;
};

// The panels on screen right now, newest last; for the desktop's control
// surface and tests. Empty when none is shown.
std::vector<PanelState> panels_on_screen();
// How many panels were ever shown in this process.
unsigned panels_shown_total();

}  // namespace wynd::startup_alert
