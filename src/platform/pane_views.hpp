#pragma once
// The pane view facility: a second web view placed inside the window of a
// host web view (one of the application's own windows), outside the shell's
// own web views: no page script, no bridge, no custom schemes, and website
// data of its own that outlives each view. Used by the canvas pane.
//
// The desktop the application runs on provides it
// (shell::Facilities::pane_views). Every member runs on the main thread. A
// desktop without the facility fails `mount` with "This desktop cannot show
// the MARLO canvas." and answers every other member as for a view that is
// gone.
//
// What happens in a view reaches its PaneDelegate, on the main thread: the
// decisions (answered at once), pop-up requests, load events with error
// codes, the end of its content process, address changes, downloads, and
// any window's occlusion change. The facility holds the delegate weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::platform {

using PaneViewId = std::uint64_t;
using PaneDownloadId = std::uint64_t;

// The error code of a load the view cancelled itself (a newer load
// replaced it, a response it was told not to show).
inline constexpr std::int64_t PANE_LOAD_CANCELLED = -999;

// A rectangle in the host view's coordinates, in points.
struct PaneFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PaneFrame&, const PaneFrame&) = default;
};

// The host web view's size and whether its origin is the top-left corner.
struct HostBounds {
    double width = 0;
    double height = 0;
    bool flipped = true;
};

enum class PanePolicy { cancel, allow, download };

// A navigation the view is about to make, in any frame.
struct PaneNavigationAction {
    std::string url;
    bool main_frame = true;
    // The engine says this action should be taken as a download.
    bool should_download = false;
};

// A response the view received.
struct PaneNavigationResponse {
    std::string url;
    bool http = true;
    int status = 200;
    bool main_frame = true;
    std::optional<std::string> content_disposition;
    // The engine can show the response's type.
    bool can_show = true;
};

// A still picture of a view: 8-bit RGBA rows, top to bottom.
struct PanePicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class PaneDelegate {
public:
    virtual ~PaneDelegate() = default;

    virtual PanePolicy navigation_policy(PaneViewId view, const PaneNavigationAction& action) = 0;
    virtual PanePolicy response_policy(PaneViewId view, const PaneNavigationResponse& response) = 0;
    // A page asked for a new window; the view never makes one.
    virtual void popup(PaneViewId view, const std::string& url) = 0;
    // A navigation or a response became the download `download`; its
    // destination is asked of the download's delegate (set_download_delegate).
    virtual void download(PaneViewId view, PaneDownloadId download) = 0;
    virtual void started(PaneViewId view) = 0;
    virtual void finished(PaneViewId view) = 0;
    // A load failed before it committed, respectively after.
    virtual void failed_provisional(PaneViewId view, std::int64_t code) = 0;
    virtual void failed(PaneViewId view, std::int64_t code) = 0;
    // The view's content process ended.
    virtual void terminated(PaneViewId view) = 0;
    // The view's address changed.
    virtual void url_changed(PaneViewId view) = 0;
    // Some window's occlusion (or Space) changed.
    virtual void window_changed() = 0;
};

// Answers where a download goes: a path to write to, or nothing to cancel it.
using PaneDestination = std::function<void(std::optional<std::string> path)>;

class PaneDownloadDelegate {
public:
    virtual ~PaneDownloadDelegate() = default;
    // The engine asks where the download goes; `answer` may be called later
    // (once).
    virtual void choose(PaneDownloadId download, const std::string& suggested_name, PaneDestination answer) = 0;
    // The file was written completely at the destination.
    virtual void finished(PaneDownloadId download) = 0;
    // The download failed; PANE_LOAD_CANCELLED when it was cancelled.
    virtual void failed(PaneDownloadId download, std::int64_t code) = 0;
};

class PaneViews {
public:
    virtual ~PaneViews() = default;

    // Where the views keep their website data (cookies, storage, caches):
    // folders of their own, apart from every other web view's, that outlive
    // the views. Takes effect when the store is first used (a view mounted,
    // its records fetched or removed); later calls change nothing. Empty
    // folders: the views keep nothing on disk.
    virtual void use_website_data(const std::string& data_folder, const std::string& cache_folder) = 0;

    // A new, hidden view covering the host web view's bounds, in the host's
    // window above its page; `delegate` hears of it.
    virtual Result<PaneViewId> mount(std::string_view host_webview, std::weak_ptr<PaneDelegate> delegate) = 0;
    // Clears the delegate, stops loading and removes the view.
    virtual void remove(PaneViewId view) = 0;

    virtual Result<HostBounds> host_bounds(PaneViewId view) const = 0;
    virtual void set_frame(PaneViewId view, const PaneFrame& frame) = 0;
    virtual void set_hidden(PaneViewId view, bool hidden) = 0;
    virtual bool hidden(PaneViewId view) const = 0;

    // Starts loading `url` in the main frame.
    virtual void load(PaneViewId view, const std::string& url) = 0;
    virtual std::optional<std::string> url(PaneViewId view) const = 0;
    virtual bool loading(PaneViewId view) const = 0;
    virtual void stop(PaneViewId view) = 0;

    // Whether the view is in a window that is visible, not minimized, on the
    // active Space and not fully covered.
    virtual bool window_shows(PaneViewId view) const = 0;

    // A picture of the visible view; `done` is called once, later, with
    // nothing when there is none.
    virtual void snapshot(PaneViewId view, std::function<void(std::optional<PanePicture>)> done) = 0;
    // Runs `script` as the body of an async function in the view's top
    // frame, in the page's own world; `done` gets, later on the main thread,
    // the JSON text of the awaited result when it is a string, else (a
    // throw, a rejection, any other value) an error sentence.
    virtual void evaluate(PaneViewId view, const std::string& script,
                          std::function<void(Result<std::string>)> done) = 0;

    // As `evaluate`, for a script that carries a secret: a desktop that keeps
    // a record of what it evaluated records `shown` (the script with the
    // secret replaced) instead of `script`, and no error text of the page
    // reaches `done`.
    virtual void evaluate_secret(PaneViewId view, const std::string& script, const std::string& shown,
                                 std::function<void(Result<std::string>)> done) {
        (void)shown;
        evaluate(view, script, std::move(done));
    }

    // Who hears of a download's progress (held weakly).
    virtual void set_download_delegate(PaneDownloadId download, std::weak_ptr<PaneDownloadDelegate> delegate) = 0;

    // The website data every pane view shares (it outlives the views): the
    // display names of its records (one per site, such as "example.com"),
    // given to `done` later on the main thread; a desktop without the
    // facility has none.
    virtual void fetch_records(std::function<void(std::vector<std::string>)> done) { done({}); }
    // Removes all data of the records named `names`; `done` runs later on
    // the main thread once they are gone.
    virtual void remove_records(std::vector<std::string> names, std::function<void()> done) {
        (void)names;
        done();
    }
};

// The facility of a desktop that has none.
PaneViews& no_pane_views();

}  // namespace wynd::platform
