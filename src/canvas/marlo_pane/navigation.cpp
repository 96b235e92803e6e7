#include "canvas/marlo_pane/navigation.hpp"

#include "app/opener/opener.hpp"
#include "base/ascii.hpp"
#include "base/exec/executor.hpp"
#include "canvas/marlo_pane/download/download.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_pane/sign_in.hpp"

namespace wynd::marlo_pane {

bool pane_may_navigate(const context::Url& url) {
    if (url.scheme != "https" || url.has_credentials()) return false;
    if (!url.query) return true;
    for (const auto& [key, value] : context::read_form_pairs(*url.query)) {
        if (key == "webmcp_bypass") return false;
    }
    return true;
}

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {
namespace {

using platform::PanePolicy;

// Runs `change` on the slot's pane when the slot is free, holds a pane and
// `view` is that pane's view; then the common tail.
template <class F>
void on_status(const shell::AppHandle& app, platform::PaneViewId view, F change) {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot() || borrow.slot()->view != view) return;
    Pane& pane = *borrow.slot();
    if (!change(pane)) return;
    settle_sign_in(app, pane);
    ask_sign_in(app, pane);
    show(app, pane);
    reconcile(app, pane);
    report_status(app, pane);
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool ready_or_waiting(const Pane& pane) { return pane.status == READY || pane.status == WAITING; }

// The disposition's first part, trimmed: "attachment", in any case.
bool attachment(const std::string& disposition) {
    std::string_view kind(disposition);
    kind = kind.substr(0, kind.find(';'));
    while (!kind.empty() && blank(kind.front())) kind.remove_prefix(1);
    while (!kind.empty() && blank(kind.back())) kind.remove_suffix(1);
    return base::ascii_lower(kind) == "attachment";
}

}  // namespace

PanePolicy Navigation::navigation_policy(platform::PaneViewId, const platform::PaneNavigationAction& action) {
    auto url = context::read_url(action.url);
    if (!url) return PanePolicy::cancel;
    const bool allowed = pane_may_navigate(*url);
    const bool blob = url->scheme == "blob" && url->origin().starts_with("https://");
    if (!allowed && !blob) return PanePolicy::cancel;
    if (action.should_download) return PanePolicy::download;
    return allowed ? PanePolicy::allow : PanePolicy::cancel;
}

PanePolicy Navigation::response_policy(platform::PaneViewId, const platform::PaneNavigationResponse& response) {
    const auto showable = response.can_show ? PanePolicy::allow : PanePolicy::download;
    if (!response.http) return showable;
    if (response.main_frame && response.status >= 500) return PanePolicy::cancel;
    if (response.content_disposition && attachment(*response.content_disposition)) return PanePolicy::download;
    return showable;
}

void Navigation::popup(platform::PaneViewId, const std::string& address) {
    auto url = context::read_url(address);
    if (!url || url->scheme != "https" || url->has_credentials()) return;
    base::Executor::global().spawn_blocking([app = app_, text = url->href()] { (void)opener::open_url(app, text); });
}

void Navigation::download(platform::PaneViewId, platform::PaneDownloadId download) {
    download::start(app_, download);
}

void Navigation::started(platform::PaneViewId view) {
    on_status(app_, view, [](Pane& pane) {
        pane.navigation_count += 1;
        pane.navigating = true;
        pane.status = ready_or_waiting(pane) ? WAITING : LOADING;
        return true;
    });
}

void Navigation::finished(platform::PaneViewId view) {
    on_status(app_, view, [this](Pane& pane) {
        pane.at_target = at_target(app_, pane);
        pane.navigating = false;
        pane.status = pane.at_target ? READY : WAITING;
        return true;
    });
}

void Navigation::failed_provisional(platform::PaneViewId view, std::int64_t code) {
    if (code == platform::PANE_LOAD_CANCELLED) return;
    on_status(app_, view, [](Pane& pane) {
        pane.navigating = false;
        pane.status = pane.at_target ? READY : UNAVAILABLE;
        return true;
    });
}

void Navigation::failed(platform::PaneViewId view, std::int64_t code) {
    if (code == platform::PANE_LOAD_CANCELLED) return;
    on_status(app_, view, [this](Pane& pane) {
        pane.at_target = pane.at_target && at_target(app_, pane);
        pane.navigating = false;
        pane.status = pane.at_target ? READY : UNAVAILABLE;
        return true;
    });
}

void Navigation::terminated(platform::PaneViewId view) {
    on_status(app_, view, [](Pane& pane) {
        pane.at_target = false;
        pane.status = UNAVAILABLE;
        return true;
    });
}

void Navigation::url_changed(platform::PaneViewId view) {
    if (app_.facilities().pane_views.loading(view)) return;
    on_status(app_, view, [this](Pane& pane) {
        if (ready_or_waiting(pane)) {
            pane.at_target = at_target(app_, pane);
            pane.status = pane.at_target ? READY : WAITING;
        }
        return true;
    });
}

void Navigation::window_changed() {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot() || borrow.slot()->delegate.get() != this) return;
    Pane& pane = *borrow.slot();
    const bool before = pane.last_shown;
    reconcile(app_, pane);
    if (pane.last_shown != before) report_status(app_, pane);
}

}  // namespace wynd::marlo_pane::mac
