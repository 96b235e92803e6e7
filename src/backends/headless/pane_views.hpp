#pragma once
// The headless desktop's pane views: in-memory web views inside a host web
// view's window, with their frame, hidden flag, address, loads, evaluations
// and pictures. Tests and the control socket act as the web engine and the
// user: they ask the view's policies, drive loads (start, finish, failures
// with a code, address changes by script, the content process's end),
// pop-ups and downloads. Whether a view's window shows is the native
// windows' placement (visible, minimized, Space, covered).
//
// The members of platform::PaneViews run on the main thread; the state
// readers on any thread; the engine's and user's actions on the main thread
// (the control socket posts them there).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pane_views.hpp"

namespace wynd::headless {

class HeadlessDesktop;

// What a test reads about one pane view.
struct PaneViewState {
    platform::PaneViewId id = 0;
    std::string host;  // the host web view
    platform::PaneFrame frame;
    bool hidden = true;
    std::optional<std::string> url;
    bool loading = false;
    bool removed = false;
    std::vector<std::string> loads;        // every address `load` was given
    std::vector<std::string> evaluations;  // scripts evaluated in it
};

// One script evaluated in a pane view, as recorded (a secret it carried
// replaced), and whether its answer is still to come.
struct PaneEvaluationState {
    std::uint64_t id = 0;
    platform::PaneViewId view = 0;
    std::string script;
    bool pending = false;
};

// What a test reads about one download.
struct PaneDownloadState {
    platform::PaneDownloadId id = 0;
    std::string suggested_name;
    // "choosing" (asked where it goes), "writing" (a destination came),
    // "cancelled" (none came), "finished", "failed".
    std::string phase;
    std::optional<std::string> destination;
};

class HeadlessPaneViews final : public platform::PaneViews {
public:
    explicit HeadlessPaneViews(HeadlessDesktop& desktop) : desktop_(desktop) {}

    // ---- platform::PaneViews --------------------------------------------
    void use_website_data(const std::string& data_folder, const std::string& cache_folder) override;
    Result<platform::PaneViewId> mount(std::string_view host_webview,
                                       std::weak_ptr<platform::PaneDelegate> delegate) override;
    void remove(platform::PaneViewId view) override;
    Result<platform::HostBounds> host_bounds(platform::PaneViewId view) const override;
    void set_frame(platform::PaneViewId view, const platform::PaneFrame& frame) override;
    void set_hidden(platform::PaneViewId view, bool hidden) override;
    bool hidden(platform::PaneViewId view) const override;
    void load(platform::PaneViewId view, const std::string& url) override;
    std::optional<std::string> url(platform::PaneViewId view) const override;
    bool loading(platform::PaneViewId view) const override;
    void stop(platform::PaneViewId view) override;
    bool window_shows(platform::PaneViewId view) const override;
    void snapshot(platform::PaneViewId view, std::function<void(std::optional<platform::PanePicture>)> done) override;
    void evaluate(platform::PaneViewId view, const std::string& script,
                  std::function<void(Result<std::string>)> done) override;
    void evaluate_secret(platform::PaneViewId view, const std::string& script, const std::string& shown,
                         std::function<void(Result<std::string>)> done) override;
    void fetch_records(std::function<void(std::vector<std::string>)> done) override;
    void remove_records(std::vector<std::string> names, std::function<void()> done) override;
    void set_download_delegate(platform::PaneDownloadId download,
                               std::weak_ptr<platform::PaneDownloadDelegate> delegate) override;

    // ---- state (any thread) ----------------------------------------------
    std::vector<PaneViewState> views() const;
    // The view that is mounted now (the last one mounted and not removed).
    std::optional<PaneViewState> current() const;
    std::vector<PaneDownloadState> downloads() const;
    // Every script evaluated so far, in order.
    std::vector<PaneEvaluationState> evaluations() const;
    // The display names of the website data records the views share.
    std::vector<std::string> records() const;
    // The website data folders the views keep (data, cache), as first given.
    std::pair<std::string, std::string> website_data() const;

    // ---- the engine and the user (main thread) ----------------------------
    // The view's policy for a navigation or a response.
    Result<platform::PanePolicy> ask_navigation(platform::PaneViewId view, const platform::PaneNavigationAction& action);
    Result<platform::PanePolicy> ask_response(platform::PaneViewId view, const platform::PaneNavigationResponse& response);
    // A load event: "start" (with an address, the view goes there),
    // "finish", "failed_provisional" and "failed" (with a code),
    // "terminated", or "url" (the page changed its address by script).
    Status load_event(platform::PaneViewId view, std::string_view event, std::int64_t code,
                      std::optional<std::string> url);
    Status popup(platform::PaneViewId view, const std::string& url);
    // A navigation of the view became a download named `name`; its delegate
    // is asked where it goes.
    Result<platform::PaneDownloadId> start_download(platform::PaneViewId view, std::string name);
    // The engine wrote `bytes` at the destination and reports the end.
    Status finish_download(platform::PaneDownloadId download, const std::string& bytes);
    // The engine reports a failure (PANE_LOAD_CANCELLED: it cancelled);
    // `partial` bytes are written at the destination first.
    Status fail_download(platform::PaneDownloadId download, std::int64_t code, const std::string& partial);
    // Some window was covered or uncovered, moved to another Space, shown,
    // hidden or minimized (the native windows' placement says how it is now):
    // every view's delegate hears of it.
    void windows_changed();
    // What snapshots answer from now on: a picture of `color` (RGBA) at the
    // view's frame size (the default, white), none, or never (held).
    enum class SnapshotMode { picture, none, hold };
    void set_snapshot(SnapshotMode mode, std::uint32_t color = 0xffffffff);
    // How evaluations are answered from now on: at once (later on the main
    // thread) with `answer` (the JSON text of the script's result, or an
    // error), or held until `answer_evaluation` (never, when no one does).
    // The default answers "null".
    enum class EvaluationMode { answer, hold };
    void set_evaluation(EvaluationMode mode, Result<std::string> answer = std::string("null"));
    // Answers a held evaluation now (main thread).
    Status answer_evaluation(std::uint64_t id, Result<std::string> answer);
    // Sets the records the views' website data holds (any thread).
    void seed_records(std::vector<std::string> names);

private:
    struct View {
        PaneViewState state;
        std::weak_ptr<platform::PaneDelegate> delegate;
    };
    struct Download {
        PaneDownloadState state;
        std::weak_ptr<platform::PaneDownloadDelegate> delegate;
    };
    std::shared_ptr<platform::PaneDelegate> delegate_of(platform::PaneViewId view) const;
    std::shared_ptr<platform::PaneDownloadDelegate> download_delegate(platform::PaneDownloadId download) const;

    HeadlessDesktop& desktop_;
    mutable std::mutex mutex_;
    std::map<platform::PaneViewId, View> views_;
    std::map<platform::PaneDownloadId, Download> downloads_;
    std::string data_folder_, cache_folder_;
    platform::PaneViewId next_view_ = 1;
    platform::PaneDownloadId next_download_ = 1;
    SnapshotMode snapshot_mode_ = SnapshotMode::picture;
    std::uint32_t snapshot_color_ = 0xffffffff;
    std::vector<std::function<void(std::optional<platform::PanePicture>)>> held_snapshots_;
    std::vector<PaneEvaluationState> evaluations_;
    std::map<std::uint64_t, std::function<void(Result<std::string>)>> held_evaluations_;
    EvaluationMode evaluation_mode_ = EvaluationMode::answer;
    Result<std::string> evaluation_answer_ = std::string("null");
    std::vector<std::string> records_;
};

}  // namespace wynd::headless
