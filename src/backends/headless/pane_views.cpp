// The headless desktop's pane views and their control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/pane_views.hpp"

#include <algorithm>
#include <fstream>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

using platform::PaneDownloadId;
using platform::PaneViewId;

void HeadlessPaneViews::use_website_data(const std::string& data_folder, const std::string& cache_folder) {
    std::lock_guard lock(mutex_);
    if (!views_.empty()) return;
    data_folder_ = data_folder;
    cache_folder_ = cache_folder;
}

std::pair<std::string, std::string> HeadlessPaneViews::website_data() const {
    std::lock_guard lock(mutex_);
    return {data_folder_, cache_folder_};
}

Result<PaneViewId> HeadlessPaneViews::mount(std::string_view host_webview,
                                            std::weak_ptr<platform::PaneDelegate> delegate) {
    if (!desktop_.webview(host_webview))
        return base::fail("The window " + std::string(host_webview) + " no longer exists.");
    auto window = desktop_.window_of_webview(host_webview);
    auto frame = window ? desktop_.window_frame(*window) : Result<shell::Frame>(base::fail("no window"));
    std::lock_guard lock(mutex_);
    View view;
    view.state.id = next_view_++;
    view.state.host = std::string(host_webview);
    if (frame) view.state.frame = {0, 0, frame->width, frame->height};
    view.delegate = std::move(delegate);
    const auto id = view.state.id;
    views_.emplace(id, std::move(view));
    return id;
}

void HeadlessPaneViews::remove(PaneViewId view) {
    std::lock_guard lock(mutex_);
    auto found = views_.find(view);
    if (found == views_.end()) return;
    found->second.delegate.reset();
    found->second.state.loading = false;
    found->second.state.removed = true;
}

Result<platform::HostBounds> HeadlessPaneViews::host_bounds(PaneViewId view) const {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        auto found = views_.find(view);
        if (found == views_.end() || found->second.state.removed) return base::fail("The canvas view is gone.");
        host = found->second.state.host;
    }
    auto window = desktop_.window_of_webview(host);
    if (!window) return base::fail(window.error());
    auto frame = desktop_.window_frame(*window);
    if (!frame) return base::fail(frame.error());
    return platform::HostBounds{frame->width, frame->height, true};
}

void HeadlessPaneViews::set_frame(PaneViewId view, const platform::PaneFrame& frame) {
    std::lock_guard lock(mutex_);
    if (auto found = views_.find(view); found != views_.end()) found->second.state.frame = frame;
}

void HeadlessPaneViews::set_hidden(PaneViewId view, bool hidden) {
    std::lock_guard lock(mutex_);
    if (auto found = views_.find(view); found != views_.end()) found->second.state.hidden = hidden;
}

bool HeadlessPaneViews::hidden(PaneViewId view) const {
    std::lock_guard lock(mutex_);
    auto found = views_.find(view);
    return found == views_.end() || found->second.state.hidden;
}

void HeadlessPaneViews::load(PaneViewId view, const std::string& url) {
    std::lock_guard lock(mutex_);
    auto found = views_.find(view);
    if (found == views_.end() || found->second.state.removed) return;
    found->second.state.loads.push_back(url);
    found->second.state.url = url;
    found->second.state.loading = true;
}

std::optional<std::string> HeadlessPaneViews::url(PaneViewId view) const {
    std::lock_guard lock(mutex_);
    auto found = views_.find(view);
    if (found == views_.end()) return std::nullopt;
    return found->second.state.url;
}

bool HeadlessPaneViews::loading(PaneViewId view) const {
    std::lock_guard lock(mutex_);
    auto found = views_.find(view);
    return found != views_.end() && found->second.state.loading;
}

void HeadlessPaneViews::stop(PaneViewId view) {
    std::lock_guard lock(mutex_);
    if (auto found = views_.find(view); found != views_.end()) found->second.state.loading = false;
}

bool HeadlessPaneViews::window_shows(PaneViewId view) const {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        auto found = views_.find(view);
        if (found == views_.end() || found->second.state.removed) return false;
        host = found->second.state.host;
    }
    auto label = desktop_.window_of_webview(host);
    if (!label) return false;
    auto placed = desktop_.native_windows().placement(*label);
    return placed && placed->visible && !placed->minimized && placed->on_active_space && placed->unobscured;
}

void HeadlessPaneViews::snapshot(PaneViewId view, std::function<void(std::optional<platform::PanePicture>)> done) {
    std::optional<platform::PanePicture> picture;
    {
        std::lock_guard lock(mutex_);
        auto found = views_.find(view);
        if (snapshot_mode_ == SnapshotMode::hold) {
            held_snapshots_.push_back(std::move(done));
            return;
        }
        if (found != views_.end() && !found->second.state.removed && snapshot_mode_ == SnapshotMode::picture) {
            platform::PanePicture made;
            made.width = static_cast<int>(found->second.state.frame.width);
            made.height = static_cast<int>(found->second.state.frame.height);
            made.rgba.reserve(static_cast<std::size_t>(made.width) * made.height * 4);
            for (int i = 0; i < made.width * made.height; ++i) {
                for (int shift : {24, 16, 8, 0}) made.rgba.push_back(static_cast<std::uint8_t>(snapshot_color_ >> shift));
            }
            picture = std::move(made);
        }
    }
    // Answered later, as the engine does.
    desktop_.post([done = std::move(done), picture = std::move(picture)] { done(picture); });
}

void HeadlessPaneViews::evaluate(PaneViewId view, const std::string& script,
                                 std::function<void(Result<std::string>)> done) {
    evaluate_secret(view, script, script, std::move(done));
}

void HeadlessPaneViews::evaluate_secret(PaneViewId view, const std::string& script, const std::string& shown,
                                        std::function<void(Result<std::string>)> done) {
    (void)script;  // a headless view runs nothing; the test answers
    Result<std::string> answer = base::fail("The canvas view is gone.");
    {
        std::lock_guard lock(mutex_);
        auto found = views_.find(view);
        if (found != views_.end() && !found->second.state.removed) {
            found->second.state.evaluations.push_back(shown);
            const std::uint64_t id = evaluations_.size() + 1;
            const bool hold = evaluation_mode_ == EvaluationMode::hold;
            evaluations_.push_back(PaneEvaluationState{id, view, shown, hold});
            if (hold) {
                held_evaluations_.emplace(id, std::move(done));
                return;
            }
            answer = evaluation_answer_;
        }
    }
    desktop_.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void HeadlessPaneViews::set_evaluation(EvaluationMode mode, Result<std::string> answer) {
    std::lock_guard lock(mutex_);
    evaluation_mode_ = mode;
    evaluation_answer_ = std::move(answer);
}

Status HeadlessPaneViews::answer_evaluation(std::uint64_t id, Result<std::string> answer) {
    std::function<void(Result<std::string>)> done;
    {
        std::lock_guard lock(mutex_);
        auto found = held_evaluations_.find(id);
        if (found == held_evaluations_.end()) return base::fail("No evaluation " + std::to_string(id) + " waits.");
        done = std::move(found->second);
        held_evaluations_.erase(found);
        evaluations_[id - 1].pending = false;
    }
    done(std::move(answer));
    return base::ok();
}

std::vector<PaneEvaluationState> HeadlessPaneViews::evaluations() const {
    std::lock_guard lock(mutex_);
    return evaluations_;
}

void HeadlessPaneViews::seed_records(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    records_ = std::move(names);
}

std::vector<std::string> HeadlessPaneViews::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void HeadlessPaneViews::fetch_records(std::function<void(std::vector<std::string>)> done) {
    desktop_.post([this, done = std::move(done)] { done(records()); });
}

void HeadlessPaneViews::remove_records(std::vector<std::string> names, std::function<void()> done) {
    desktop_.post([this, names = std::move(names), done = std::move(done)] {
        {
            std::lock_guard lock(mutex_);
            std::erase_if(records_, [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); });
        }
        done();
    });
}

void HeadlessPaneViews::set_download_delegate(PaneDownloadId download,
                                              std::weak_ptr<platform::PaneDownloadDelegate> delegate) {
    std::lock_guard lock(mutex_);
    if (auto found = downloads_.find(download); found != downloads_.end()) found->second.delegate = std::move(delegate);
}

std::vector<PaneViewState> HeadlessPaneViews::views() const {
    std::lock_guard lock(mutex_);
    std::vector<PaneViewState> out;
    for (const auto& [id, view] : views_) out.push_back(view.state);
    return out;
}

std::optional<PaneViewState> HeadlessPaneViews::current() const {
    std::lock_guard lock(mutex_);
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        if (!it->second.state.removed) return it->second.state;
    }
    return std::nullopt;
}

std::vector<PaneDownloadState> HeadlessPaneViews::downloads() const {
    std::lock_guard lock(mutex_);
    std::vector<PaneDownloadState> out;
    for (const auto& [id, download] : downloads_) out.push_back(download.state);
    return out;
}

std::shared_ptr<platform::PaneDelegate> HeadlessPaneViews::delegate_of(PaneViewId view) const {
    std::lock_guard lock(mutex_);
    auto found = views_.find(view);
    if (found == views_.end()) return nullptr;
    return found->second.delegate.lock();
}

std::shared_ptr<platform::PaneDownloadDelegate> HeadlessPaneViews::download_delegate(PaneDownloadId download) const {
    std::lock_guard lock(mutex_);
    auto found = downloads_.find(download);
    if (found == downloads_.end()) return nullptr;
    return found->second.delegate.lock();
}

Result<platform::PanePolicy> HeadlessPaneViews::ask_navigation(PaneViewId view,
                                                               const platform::PaneNavigationAction& action) {
    auto delegate = delegate_of(view);
    if (!delegate) return base::fail("No canvas view " + std::to_string(view) + " is mounted.");
    return delegate->navigation_policy(view, action);
}

Result<platform::PanePolicy> HeadlessPaneViews::ask_response(PaneViewId view,
                                                             const platform::PaneNavigationResponse& response) {
    auto delegate = delegate_of(view);
    if (!delegate) return base::fail("No canvas view " + std::to_string(view) + " is mounted.");
    return delegate->response_policy(view, response);
}

Status HeadlessPaneViews::load_event(PaneViewId view, std::string_view event, std::int64_t code,
                                     std::optional<std::string> url) {
    auto delegate = delegate_of(view);
    if (!delegate) return base::fail("No canvas view " + std::to_string(view) + " is mounted.");
    {
        std::lock_guard lock(mutex_);
        auto& state = views_.at(view).state;
        if (url) state.url = *url;
        if (event == "start") state.loading = true;
        if (event == "finish" || event == "failed_provisional" || event == "failed") state.loading = false;
    }
    if (event == "start") delegate->started(view);
    else if (event == "finish") delegate->finished(view);
    else if (event == "failed_provisional") delegate->failed_provisional(view, code);
    else if (event == "failed") delegate->failed(view, code);
    else if (event == "terminated") delegate->terminated(view);
    else if (event == "url") delegate->url_changed(view);
    else return base::fail("Unknown load event " + std::string(event) + ".");
    return base::ok();
}

Status HeadlessPaneViews::popup(PaneViewId view, const std::string& url) {
    auto delegate = delegate_of(view);
    if (!delegate) return base::fail("No canvas view " + std::to_string(view) + " is mounted.");
    delegate->popup(view, url);
    return base::ok();
}

Result<PaneDownloadId> HeadlessPaneViews::start_download(PaneViewId view, std::string name) {
    auto delegate = delegate_of(view);
    if (!delegate) return base::fail("No canvas view " + std::to_string(view) + " is mounted.");
    PaneDownloadId id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_download_++;
        downloads_[id].state = PaneDownloadState{id, name, "choosing", std::nullopt};
    }
    delegate->download(view, id);
    auto chooser = download_delegate(id);
    if (!chooser) {
        std::lock_guard lock(mutex_);
        downloads_[id].state.phase = "cancelled";
        return id;
    }
    chooser->choose(id, name, [this, id](std::optional<std::string> path) {
        std::lock_guard lock(mutex_);
        auto& state = downloads_[id].state;
        if (state.phase != "choosing") return;
        state.destination = path;
        state.phase = path ? "writing" : "cancelled";
    });
    return id;
}

Status HeadlessPaneViews::finish_download(PaneDownloadId download, const std::string& bytes) {
    std::optional<std::string> destination;
    {
        std::lock_guard lock(mutex_);
        auto found = downloads_.find(download);
        if (found == downloads_.end() || found->second.state.phase != "writing")
            return base::fail("Download " + std::to_string(download) + " is not being written.");
        destination = found->second.state.destination;
        found->second.state.phase = "finished";
    }
    std::ofstream(*destination, std::ios::binary | std::ios::trunc) << bytes;
    if (auto delegate = download_delegate(download)) delegate->finished(download);
    return base::ok();
}

Status HeadlessPaneViews::fail_download(PaneDownloadId download, std::int64_t code, const std::string& partial) {
    std::optional<std::string> destination;
    {
        std::lock_guard lock(mutex_);
        auto found = downloads_.find(download);
        if (found == downloads_.end() || found->second.state.phase == "finished" ||
            found->second.state.phase == "failed")
            return base::fail("Download " + std::to_string(download) + " is not running.");
        destination = found->second.state.destination;
        found->second.state.phase = "failed";
    }
    if (destination && !partial.empty()) std::ofstream(*destination, std::ios::binary | std::ios::trunc) << partial;
    if (auto delegate = download_delegate(download)) delegate->failed(download, code);
    return base::ok();
}

void HeadlessPaneViews::windows_changed() {
    std::vector<std::shared_ptr<platform::PaneDelegate>> delegates;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, view] : views_) {
            if (auto delegate = view.delegate.lock()) delegates.push_back(std::move(delegate));
        }
    }
    for (const auto& delegate : delegates) delegate->window_changed();
}

void HeadlessPaneViews::set_snapshot(SnapshotMode mode, std::uint32_t color) {
    std::lock_guard lock(mutex_);
    snapshot_mode_ = mode;
    snapshot_color_ = color;
}

namespace control {
namespace {

std::string policy_word(platform::PanePolicy policy) {
    switch (policy) {
        case platform::PanePolicy::allow: return "allow";
        case platform::PanePolicy::download: return "download";
        case platform::PanePolicy::cancel: break;
    }
    return "cancel";
}

// The view a request names ("view"), else the one mounted now.
std::optional<PaneViewId> view_of(HeadlessDesktop& desktop, const Json& request) {
    if (auto view = request.find("view"); view != request.end() && view->is_number_unsigned())
        return view->get<PaneViewId>();
    if (auto current = desktop.pane_views().current()) return current->id;
    return std::nullopt;
}

Json view_json(const PaneViewState& view) {
    return Json{{"id", view.id},       {"host", view.host},
                {"frame", Json::array({view.frame.x, view.frame.y, view.frame.width, view.frame.height})},
                {"hidden", view.hidden}, {"url", view.url ? Json(*view.url) : Json(nullptr)},
                {"loading", view.loading}, {"removed", view.removed}, {"loads", view.loads},
                {"evaluations", view.evaluations}};
}

std::string pane_views(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&desktop] {
        Json out = Json::array();
        for (const auto& view : desktop.pane_views().views()) out.push_back(view_json(view));
        return ok(std::move(out));
    });
}

std::string pane_navigation(HeadlessDesktop& desktop, const Json& request) {
    auto url = text(request, "url");
    auto view = view_of(desktop, request);
    if (!url || !view) return err("pane_navigation needs \"url\" and a mounted view.");
    platform::PaneNavigationAction action{*url, request.value("main_frame", true), request.value("download", false)};
    return on_main(desktop, [&desktop, view = *view, action] {
        auto policy = desktop.pane_views().ask_navigation(view, action);
        return policy ? ok(policy_word(*policy)) : err(policy.error());
    });
}

std::string pane_response(HeadlessDesktop& desktop, const Json& request) {
    auto url = text(request, "url");
    auto view = view_of(desktop, request);
    if (!url || !view) return err("pane_response needs \"url\" and a mounted view.");
    platform::PaneNavigationResponse response{*url, request.value("http", true), request.value("status", 200),
                                              request.value("main_frame", true), text(request, "disposition"),
                                              request.value("showable", true)};
    return on_main(desktop, [&desktop, view = *view, response] {
        auto policy = desktop.pane_views().ask_response(view, response);
        return policy ? ok(policy_word(*policy)) : err(policy.error());
    });
}

std::string pane_load(HeadlessDesktop& desktop, const Json& request) {
    auto event = text(request, "event");
    auto view = view_of(desktop, request);
    if (!event || !view) return err("pane_load needs \"event\" and a mounted view.");
    const std::int64_t code = request.value("code", std::int64_t{0});
    return on_main(desktop, [&desktop, view = *view, event = *event, code, url = text(request, "url")] {
        auto done = desktop.pane_views().load_event(view, event, code, url);
        return done ? ok(true) : err(done.error());
    });
}

std::string pane_popup(HeadlessDesktop& desktop, const Json& request) {
    auto url = text(request, "url");
    auto view = view_of(desktop, request);
    if (!url || !view) return err("pane_popup needs \"url\" and a mounted view.");
    return on_main(desktop, [&desktop, view = *view, url = *url] {
        auto done = desktop.pane_views().popup(view, url);
        return done ? ok(true) : err(done.error());
    });
}

std::string pane_download(HeadlessDesktop& desktop, const Json& request) {
    auto view = view_of(desktop, request);
    if (!view) return err("pane_download needs a mounted view.");
    return on_main(desktop, [&desktop, view = *view, name = text(request, "name").value_or("")] {
        auto id = desktop.pane_views().start_download(view, name);
        return id ? ok(*id) : err(id.error());
    });
}

std::string pane_download_end(HeadlessDesktop& desktop, const Json& request) {
    auto id = request.find("id");
    if (id == request.end() || !id->is_number_unsigned()) return err("pane_download_end needs \"id\".");
    return on_main(desktop, [&desktop, id = id->get<PaneDownloadId>(), request] {
        auto bytes = text(request, "bytes").value_or("");
        Status done = request.contains("code")
                          ? desktop.pane_views().fail_download(id, request.value("code", std::int64_t{0}), bytes)
                          : desktop.pane_views().finish_download(id, bytes);
        return done ? ok(true) : err(done.error());
    });
}

std::string pane_downloads(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&desktop] {
        Json out = Json::array();
        for (const auto& download : desktop.pane_views().downloads())
            out.push_back(Json{{"id", download.id},
                               {"name", download.suggested_name},
                               {"phase", download.phase},
                               {"destination", download.destination ? Json(*download.destination) : Json(nullptr)}});
        return ok(std::move(out));
    });
}

std::string pane_snapshot(HeadlessDesktop& desktop, const Json& request) {
    auto mode = text(request, "mode").value_or("picture");
    using Mode = HeadlessPaneViews::SnapshotMode;
    const Mode chosen = mode == "none" ? Mode::none : mode == "hold" ? Mode::hold : Mode::picture;
    desktop.pane_views().set_snapshot(chosen, request.value("color", std::uint32_t{0xffffffff}));
    return ok(true);
}

// An answer given over the socket: {"error":"…"} or {"value":"<JSON text>"}.
Result<std::string> answer_of(const Json& request) {
    if (auto error = text(request, "error")) return base::fail(*error);
    return text(request, "value").value_or("null");
}

std::string pane_evals(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&desktop] {
        Json out = Json::array();
        for (const auto& entry : desktop.pane_views().evaluations())
            out.push_back(Json{{"id", entry.id}, {"view", entry.view}, {"script", entry.script}, {"pending", entry.pending}});
        return ok(std::move(out));
    });
}

std::string pane_eval_mode(HeadlessDesktop& desktop, const Json& request) {
    using Mode = HeadlessPaneViews::EvaluationMode;
    const Mode mode = text(request, "mode").value_or("answer") == "hold" ? Mode::hold : Mode::answer;
    desktop.pane_views().set_evaluation(mode, answer_of(request));
    return ok(true);
}

std::string pane_eval_answer(HeadlessDesktop& desktop, const Json& request) {
    auto id = request.find("id");
    if (id == request.end() || !id->is_number_unsigned()) return err("pane_eval_answer needs \"id\".");
    return on_main(desktop, [&desktop, id = id->get<std::uint64_t>(), answer = answer_of(request)] {
        auto done = desktop.pane_views().answer_evaluation(id, answer);
        return done ? ok(true) : err(done.error());
    });
}

std::string pane_records(HeadlessDesktop& desktop, const Json& request) {
    if (auto seed = request.find("seed"); seed != request.end()) {
        if (!seed->is_array()) return err("pane_records needs \"seed\" as a list of names.");
        std::vector<std::string> names;
        for (const auto& name : *seed) {
            if (!name.is_string()) return err("pane_records needs \"seed\" as a list of names.");
            names.push_back(name.get<std::string>());
        }
        desktop.pane_views().seed_records(std::move(names));
    }
    return after_earlier_actions(desktop, [&desktop] { return ok(Json(desktop.pane_views().records())); });
}

constexpr Operation kPaneOperations[] = {
    {"pane_evals", pane_evals},       {"pane_eval_mode", pane_eval_mode},
    {"pane_eval_answer", pane_eval_answer}, {"pane_records", pane_records},
    {"pane_views", pane_views},       {"pane_navigation", pane_navigation},
    {"pane_response", pane_response}, {"pane_load", pane_load},
    {"pane_popup", pane_popup},       {"pane_download", pane_download},
    {"pane_download_end", pane_download_end}, {"pane_downloads", pane_downloads},
    {"pane_snapshot", pane_snapshot},
};

}  // namespace
}  // namespace control

std::span<const control::Operation> control::pane_operations() { return kPaneOperations; }

}  // namespace wynd::headless
