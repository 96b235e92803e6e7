#pragma once
// The canvas pane's navigation delegate: keeps the pane to secure pages,
// sends pop-ups to the user's browser, turns attachments and contents the
// view cannot show into downloads, and moves the pane's status as loads
// start, finish and fail. One per mounted pane; every handler runs on the
// main thread and does nothing while another operation holds the pane slot
// or when the callback is not about the slot's pane.

#include "context/page_url.hpp"
#include "platform/pane_views.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane {

// https, no user name or password, and no form-decoded query pair with the
// key `webmcp_bypass`.
bool pane_may_navigate(const context::Url& url);

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {

class Navigation final : public platform::PaneDelegate {
public:
    explicit Navigation(shell::AppHandle app) : app_(std::move(app)) {}

    platform::PanePolicy navigation_policy(platform::PaneViewId view,
                                           const platform::PaneNavigationAction& action) override;
    platform::PanePolicy response_policy(platform::PaneViewId view,
                                         const platform::PaneNavigationResponse& response) override;
    void popup(platform::PaneViewId view, const std::string& url) override;
    void download(platform::PaneViewId view, platform::PaneDownloadId download) override;
    void started(platform::PaneViewId view) override;
    void finished(platform::PaneViewId view) override;
    void failed_provisional(platform::PaneViewId view, std::int64_t code) override;
    void failed(platform::PaneViewId view, std::int64_t code) override;
    void terminated(platform::PaneViewId view) override;
    void url_changed(platform::PaneViewId view) override;
    void window_changed() override;

private:
    shell::AppHandle app_;
};

}  // namespace wynd::marlo_pane::mac
