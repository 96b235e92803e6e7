#include "backends/headless/headless.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>

#include "backends/headless/impl.hpp"
#include "shell/backend_registry.hpp"

namespace wynd::headless {

namespace {

Status no_window(std::string_view label) {
    return base::fail("The window " + std::string(label) + " does not exist.");
}

// Takes the sheet out and runs its completion with `answer` (main thread).
void finish_sheet(HeadlessDesktop::Impl& impl, std::uint64_t id, std::optional<shell::AlertAnswer> answer) {
    shell::SheetDone done;
    shell::AlertAnswer given = 0;
    {
        std::lock_guard lock(impl.mutex);
        auto found = impl.sheets.find(id);
        if (found == impl.sheets.end()) return;
        const auto count = found->second.first.request.buttons.size();
        given = answer && *answer < count ? *answer : count;
        done = std::move(found->second.second);
        impl.sheets.erase(found);
    }
    if (done) done(given);
}

}  // namespace

// ---- the loop ----------------------------------------------------------------

void HeadlessDesktop::Impl::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex);
        if (ended) return;
        ++posts;
        tasks.push_back(std::move(task));
    }
    wake.notify_all();
}

void HeadlessDesktop::Impl::serve(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (done()) return;
                auto now = Clock::now();
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                    break;
                }
                if (!timers.empty() && timers.begin()->first <= now) {
                    task = std::move(timers.begin()->second);
                    timers.erase(timers.begin());
                    break;
                }
                if (deadline && now >= *deadline) return;
                std::optional<Clock::time_point> until = deadline;
                if (!timers.empty() && (!until || timers.begin()->first < *until)) until = timers.begin()->first;
                if (until) wake.wait_until(lock, *until);
                else wake.wait(lock);
            }
        }
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Wynd's headless desktop: a task failed: %s\n", error.what());
        } catch (...) {
            std::fputs("Wynd's headless desktop: a task failed.\n", stderr);
        }
    }
}

HeadlessDesktop::HeadlessDesktop() : HeadlessDesktop(Options{}) {}

HeadlessDesktop::HeadlessDesktop(Options options)
    : impl_(std::make_unique<Impl>()), os_version_(options.os_version) {
    if (!options.screens.empty()) screens_.set(std::move(options.screens));
    if (!options.control_socket.empty()) {
        auto server = ControlServer::start(options.control_socket,
                                           [this](std::string_view line) { return handle_control_line(*this, line); });
        if (server) impl_->control = std::move(*server);
        else std::fprintf(stderr, "Wynd's headless control socket is off: %s\n", server.error().c_str());
    }
}

HeadlessDesktop::~HeadlessDesktop() { shutdown(); }

platform::Screen HeadlessDesktop::standard_screen() {
    platform::Screen screen;
    screen.number = 1;
    screen.frame = {0, 0, 1440, 900};
    screen.visible_frame = {0, 0, 1440, 875};
    screen.scale = 2;
    return screen;
}

std::unique_ptr<HeadlessDesktop> HeadlessDesktop::from_environment() {
    Options options;
    options.screens = {standard_screen()};
    if (const char* path = std::getenv("WYND_HEADLESS_CONTROL"); path && *path) options.control_socket = path;
    if (const char* text = std::getenv("WYND_HEADLESS_OS_VERSION")) {
        if (auto version = HeadlessOsVersion::parse(text)) options.os_version = *version;
    }
    return std::make_unique<HeadlessDesktop>(std::move(options));
}

void HeadlessDesktop::attach(shell::BackendHost* host) { impl_->host = host; }

int HeadlessDesktop::run(std::function<void()> ready) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->running = true;
    }
    if (ready) impl_->post(std::move(ready));
    impl_->serve([this] { return impl_->quit_requested; }, std::nullopt);
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    return impl_->exit_code;
}

void HeadlessDesktop::shutdown() {
    std::deque<std::function<void()>> dropped;
    std::multimap<Clock::time_point, std::function<void()>> dropped_timers;
    std::map<std::uint64_t, Impl::Panel> dropped_panels;  // unanswered: their callers learn it
    std::map<std::uint64_t, std::function<void()>> waiting;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->ended = true;
        dropped.swap(impl_->tasks);
        dropped_timers.swap(impl_->timers);
        dropped_panels.swap(impl_->panels);
        waiting.swap(impl_->waiting_requests);
    }
    impl_->wake.notify_all();
    // Dropping the tasks outside the lock breaks the promises that control
    // requests wait on, so the socket's threads return at once; the
    // closures may also hold the last handle to the application. Page calls
    // and fetches whose answers went with the application (a command still
    // at work, a responder held elsewhere) are answered here, once each.
    dropped.clear();
    dropped_timers.clear();
    dropped_panels.clear();
    for (auto& [id, end] : waiting) end();
    waiting.clear();
    if (impl_->control) impl_->control->stop();
}

void HeadlessDesktop::post(std::function<void()> task) { impl_->post(std::move(task)); }

void HeadlessDesktop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->ended) return;
        impl_->timers.emplace(Clock::now() + delay, std::move(task));
    }
    impl_->wake.notify_all();
}

void HeadlessDesktop::quit(int code) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quit_requested = true;
        impl_->exit_code = code;
    }
    impl_->wake.notify_all();
}

bool HeadlessDesktop::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

void HeadlessDesktop::turn_loop_for(std::chrono::milliseconds duration) {
    impl_->serve([] { return false; }, Clock::now() + duration);
}

// ---- windows -------------------------------------------------------------------

Status HeadlessDesktop::create_window(const shell::WindowConfig& config) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->windows.contains(config.label) || impl_->webviews.contains(config.label))
            return base::fail("A window labelled " + config.label + " already exists.");
        WindowState window;
        window.label = config.label;
        window.title = config.title;
        window.frame = config.frame;
        if (!config.position_set) window.frame.x = window.frame.y = 0;
        window.visible = config.visible;
        window.always_on_top = config.always_on_top;
        window.decorations = config.decorations;
        window.transparent = config.transparent;
        window.min_size = config.min_size;
        window.centered = config.centered;
        window.background = config.background;
        window.persistent_data = config.persistent_data;
        impl_->windows.emplace(config.label, window);
        impl_->window_order.push_back(config.label);
        WebviewState webview;
        webview.label = config.label;
        webview.window_label = config.label;
        webview.url = config.url;
        webview.init_scripts = config.init_scripts;
        impl_->webviews.emplace(config.label, std::move(webview));
    }
    native_windows_.created(config.label, config.transparent);
    // The first page is a navigation too: the handler may refuse it, and the
    // web view then stays without a page.
    std::string label = config.label, url = config.url;
    if (impl_->host && !impl_->host->on_navigation(label, {url, true})) {
        std::lock_guard lock(impl_->mutex);
        if (auto found = impl_->webviews.find(label); found != impl_->webviews.end()) found->second.url.clear();
    } else if (bool held = [&] { std::lock_guard lock(impl_->mutex); return impl_->held_loads.contains(label); }();
               !held) {
        // The page loads after the call returns, as in a real web view.
        impl_->post([this, label, url] {
            if (!has_window(label)) return;
            impl_->host->on_page_load(label, {shell::PageLoadEvent::Phase::started, url});
            impl_->host->on_page_load(label, {shell::PageLoadEvent::Phase::finished, url});
        });
    }
    if (config.visible && config.focused) (void)focus_window(config.label);
    return base::ok();
}

std::vector<std::string> HeadlessDesktop::window_labels() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->window_order;
}

bool HeadlessDesktop::has_window(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->windows.contains(label);
}

Result<std::string> HeadlessDesktop::window_of_webview(std::string_view webview_label) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->webviews.find(webview_label);
    if (found == impl_->webviews.end()) return base::fail("The web view " + std::string(webview_label) + " does not exist.");
    return found->second.window_label;
}

Status HeadlessDesktop::close_window(std::string_view label) {
    bool had_focus = false;
    std::vector<std::pair<std::string, shell::EvaluationDone>> unanswered;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->ignores_close.contains(label) && impl_->windows.contains(label)) return base::ok();
        auto found = impl_->windows.find(label);
        if (found == impl_->windows.end()) return no_window(label);
        had_focus = found->second.focused;
        impl_->windows.erase(found);
        std::erase(impl_->window_order, std::string(label));
        std::erase_if(impl_->webviews, [&](const auto& entry) {
            if (entry.second.window_label != label) return false;
            impl_->evaluations_taken.erase(entry.first);
            if (auto waiting = impl_->waiting_evaluations.find(entry.first); waiting != impl_->waiting_evaluations.end()) {
                for (auto& pending : waiting->second) unanswered.push_back(std::move(pending));
                impl_->waiting_evaluations.erase(waiting);
            }
            return true;
        });
    }
    for (auto& [script, answer] : unanswered)
        answer(std::unexpected(shell::EvaluationError{"The web view " + std::string(label) + " was closed.", false}));
    std::vector<std::uint64_t> orphaned;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [id, sheet] : impl_->sheets)
            if (sheet.first.window_label == label) orphaned.push_back(id);
    }
    for (auto id : orphaned) finish_sheet(*impl_, id, std::nullopt);
    std::string name(label);
    native_windows_.closed(name);
    drag_.window_closed(name);
    if (had_focus) impl_->host->on_window_event({name, shell::Focused{false}});
    impl_->host->on_window_event({name, shell::Destroyed{}});
    return base::ok();
}

namespace {
template <class F>
Status with_window(HeadlessDesktop::Impl& impl, std::string_view label, F change) {
    std::lock_guard lock(impl.mutex);
    auto found = impl.windows.find(label);
    if (found == impl.windows.end()) return no_window(label);
    change(found->second);
    return base::ok();
}
}  // namespace

Status HeadlessDesktop::show_window(std::string_view label) {
    auto status = with_window(*impl_, label, [](WindowState& w) { w.visible = true; });
    // Ordering a window in or out changes what the pane views' windows show;
    // the notice comes later, as the window server's does.
    if (status) post([this] { pane_views().windows_changed(); });
    return status;
}

Status HeadlessDesktop::hide_window(std::string_view label) {
    bool lost_focus = false;
    auto status = with_window(*impl_, label, [&](WindowState& w) {
        w.visible = false;
        lost_focus = w.focused;
        w.focused = false;
    });
    if (status && lost_focus) impl_->host->on_window_event({std::string(label), shell::Focused{false}});
    if (status) post([this] { pane_views().windows_changed(); });
    return status;
}

Status HeadlessDesktop::focus_window(std::string_view label) {
    std::vector<std::string> blurred;
    bool gained = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->windows.find(label);
        if (found == impl_->windows.end()) return no_window(label);
        for (auto& [name, window] : impl_->windows) {
            if (name != label && window.focused) {
                window.focused = false;
                blurred.push_back(name);
            }
        }
        found->second.visible = true;
        found->second.minimized = false;
        gained = !found->second.focused;
        found->second.focused = true;
        impl_->application_hidden = false;
    }
    for (auto& name : blurred) impl_->host->on_window_event({name, shell::Focused{false}});
    activate_for_focus();
    if (gained) impl_->host->on_window_event({std::string(label), shell::Focused{true}});
    return base::ok();
}

Status HeadlessDesktop::unminimize_window(std::string_view label) {
    return with_window(*impl_, label, [](WindowState& w) { w.minimized = false; });
}

Status HeadlessDesktop::set_window_title(std::string_view label, std::string title) {
    return with_window(*impl_, label, [&](WindowState& w) { w.title = std::move(title); });
}

Status HeadlessDesktop::set_window_frame(std::string_view label, shell::Frame frame) {
    return with_window(*impl_, label, [&](WindowState& w) { w.frame = frame; });
}

Result<shell::Frame> HeadlessDesktop::window_frame(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->frame;
}

Result<bool> HeadlessDesktop::window_visible(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->visible;
}

Result<bool> HeadlessDesktop::window_focused(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->focused;
}

Result<bool> HeadlessDesktop::window_fullscreen(std::string_view label) const {
    auto state = window(label);
    if (!state) return std::unexpected(no_window(label).error());
    return state->fullscreen;
}

Status HeadlessDesktop::toggle_maximize(std::string_view label) {
    return with_window(*impl_, label, [](WindowState& w) { w.maximized = !w.maximized; });
}

Status HeadlessDesktop::start_dragging(std::string_view label) {
    return with_window(*impl_, label, [](WindowState&) {});
}

// ---- web views ---------------------------------------------------------------------

namespace {
template <class F>
Status with_webview(HeadlessDesktop::Impl& impl, std::string_view label, F change) {
    std::lock_guard lock(impl.mutex);
    auto found = impl.webviews.find(label);
    if (found == impl.webviews.end()) return base::fail("The web view " + std::string(label) + " does not exist.");
    change(found->second);
    return base::ok();
}

constexpr std::string_view CONTENT_ENDED = "The web view's content process ended.";

// What a headless page answers: a script that is a JSON text is its value.
shell::Evaluation answer_of(const std::string& script) {
    auto value = Json::parse(script, nullptr, false);
    if (value.is_discarded()) return Json(nullptr);
    return value;
}
}  // namespace

Status HeadlessDesktop::navigate(std::string_view webview_label, std::string url) {
    auto status = with_webview(*impl_, webview_label, [&](WebviewState& w) {
        w.url = url;
        w.content_ended = false;
    });
    if (!status) return status;
    std::string label(webview_label);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->held_loads.contains(label)) return base::ok();
    }
    impl_->post([this, label, url] {
        if (!webview(label)) return;
        impl_->host->on_page_load(label, {shell::PageLoadEvent::Phase::started, url});
        impl_->host->on_page_load(label, {shell::PageLoadEvent::Phase::finished, url});
    });
    return base::ok();
}

Result<std::string> HeadlessDesktop::webview_url(std::string_view webview_label) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->unreadable_urls.contains(webview_label)) return base::fail("The web view's address cannot be read.");
    auto found = impl_->webviews.find(webview_label);
    if (found == impl_->webviews.end()) return base::fail("The web view " + std::string(webview_label) + " does not exist.");
    return found->second.url;
}

Status HeadlessDesktop::evaluate_script(std::string_view webview_label, std::string script) {
    bool refused = false;
    auto status = with_webview(*impl_, webview_label, [&](WebviewState& w) {
        refused = w.scripts_refused;
        if (!refused) w.evaluations.push_back(Json{{"script", std::move(script)}});
    });
    if (status && refused) return base::fail("The web view " + std::string(webview_label) + " refused the script.");
    return status;
}

Status HeadlessDesktop::set_script_refusal(std::string webview_label, bool refused) {
    return with_webview(*impl_, webview_label, [&](WebviewState& w) { w.scripts_refused = refused; });
}

Status HeadlessDesktop::set_page_answer(std::string webview_label, std::optional<Json> answer) {
    return with_webview(*impl_, webview_label, [&](WebviewState& w) { w.answer = std::move(answer); });
}

void HeadlessDesktop::evaluate_for_result(std::string_view webview_label, std::string script,
                                          shell::EvaluationDone done) {
    std::optional<shell::Evaluation> outcome;
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->webviews.find(webview_label);
        if (found == impl_->webviews.end()) {
            outcome = std::unexpected(
                shell::EvaluationError{"The web view " + std::string(webview_label) + " does not exist.", false});
        } else {
            WebviewState& w = found->second;
            w.evaluations.push_back(Json{{"evaluate", script}});
            if (w.content_ended) {
                outcome = std::unexpected(shell::EvaluationError{std::string(CONTENT_ENDED), true});
            } else if (w.scripts_hang) {
                impl_->waiting_evaluations[std::string(webview_label)].emplace_back(std::move(script), std::move(done));
                return;
            } else {
                outcome = w.answer ? shell::Evaluation(*w.answer) : answer_of(script);
            }
        }
    }
    impl_->post([done = std::move(done), outcome = std::move(*outcome)] { done(outcome); });
}

Status HeadlessDesktop::reload_webview(std::string_view webview_label) {
    auto url = webview_url(webview_label);
    if (!url) return std::unexpected(url.error());
    return navigate(webview_label, *url);
}

Status HeadlessDesktop::set_scripts_hang(std::string webview_label, bool hang) {
    auto done = impl_->call<Status>(
        [this, webview_label, hang]() -> Status {
            std::vector<std::pair<std::string, shell::EvaluationDone>> freed;
            auto status = with_webview(*impl_, webview_label, [&](WebviewState& w) {
                w.scripts_hang = hang;
                if (!hang) freed = std::exchange(impl_->waiting_evaluations[webview_label], {});
            });
            for (auto& [script, answer] : freed) answer(answer_of(script));
            return status;
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

Status HeadlessDesktop::end_content_process(std::string webview_label) {
    auto done = impl_->call<Status>(
        [this, webview_label]() -> Status {
            std::vector<std::pair<std::string, shell::EvaluationDone>> failed;
            auto status = with_webview(*impl_, webview_label, [&](WebviewState& w) {
                w.content_ended = true;
                failed = std::exchange(impl_->waiting_evaluations[webview_label], {});
            });
            for (auto& [script, answer] : failed)
                answer(std::unexpected(shell::EvaluationError{std::string(CONTENT_ENDED), true}));
            return status;
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

Status HeadlessDesktop::dispatch_event(std::string_view webview_label, std::string_view event, const Json& payload) {
    return with_webview(*impl_, webview_label, [&](WebviewState& w) {
        w.evaluations.push_back(Json{{"event", std::string(event)}, {"payload", payload}});
    });
}

void HeadlessDesktop::channel_message(std::string_view webview_label, shell::ChannelId id, const ChannelNotice& notice) {
    std::function<void(std::string_view, shell::ChannelId)> listener;
    (void)with_webview(*impl_, webview_label, [&](WebviewState& w) {
        if (const auto* count = std::get_if<std::uint64_t>(&notice))
            w.channel_messages.push_back(Json{{"channel", id}, {"bytes", *count}});
        else
            w.channel_messages.push_back(Json{{"channel", id}, {"message", std::get<Json>(notice)}});
        listener = impl_->channel_listener;
    });
    if (listener) listener(webview_label, id);
}

void HeadlessDesktop::on_channel_message(std::function<void(std::string_view, shell::ChannelId)> listener) {
    std::lock_guard lock(impl_->mutex);
    impl_->channel_listener = std::move(listener);
}

// ---- application -------------------------------------------------------------------

void HeadlessDesktop::register_scheme(std::string scheme) {
    std::lock_guard lock(impl_->mutex);
    impl_->schemes.insert(std::move(scheme));
}

Status HeadlessDesktop::show_application() {
    std::lock_guard lock(impl_->mutex);
    impl_->application_hidden = false;
    return base::ok();
}

Status HeadlessDesktop::hide_application() {
    std::vector<std::string> blurred;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->application_hidden = true;
        for (auto& [name, window] : impl_->windows)
            if (window.focused) {
                window.focused = false;
                blurred.push_back(name);
            }
    }
    for (auto& name : blurred) impl_->host->on_window_event({name, shell::Focused{false}});
    return base::ok();
}

shell::AlertAnswer HeadlessDesktop::alert(const shell::AlertRequest& request) {
    std::function<std::optional<shell::AlertAnswer>(const shell::AlertRequest&)> answerer;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->ended) return request.buttons.size();
        if (impl_->alert) {
            // One modal alert at a time; a nested one is dismissed.
            return request.buttons.size();
        }
        impl_->alert = AlertState{request, request.bring_forward};
        impl_->alert_answer.reset();
        if (request.bring_forward) impl_->application_hidden = false;
        answerer = impl_->answerer;
    }
    if (answerer) {
        if (auto answer = answerer(request)) {
            std::lock_guard lock(impl_->mutex);
            impl_->alert_answer = *answer;
        }
    }
    // Modal: keep serving posted tasks (the control surface among them)
    // until the alert is answered.
    impl_->serve([this] { return impl_->alert_answer.has_value() || impl_->quit_requested || impl_->ended; },
                 std::nullopt);
    std::lock_guard lock(impl_->mutex);
    shell::AlertAnswer answer = impl_->alert_answer.value_or(request.buttons.size());
    impl_->alert.reset();
    impl_->alert_answer.reset();
    return std::min(answer, request.buttons.size());
}

// ---- state ---------------------------------------------------------------------------

std::vector<WindowState> HeadlessDesktop::windows() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<WindowState> result;
    for (const auto& label : impl_->window_order) result.push_back(impl_->windows.find(label)->second);
    return result;
}

std::optional<WindowState> HeadlessDesktop::window(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->windows.find(label);
    if (found == impl_->windows.end()) return std::nullopt;
    return found->second;
}

std::optional<WebviewState> HeadlessDesktop::webview(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->webviews.find(label);
    if (found == impl_->webviews.end()) return std::nullopt;
    return found->second;
}

std::vector<Json> HeadlessDesktop::take_evaluations(std::string_view webview_label) {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->webviews.find(webview_label);
    if (found == impl_->webviews.end()) return {};
    auto& taken = impl_->evaluations_taken[std::string(webview_label)];
    const auto& log = found->second.evaluations;
    std::vector<Json> fresh(log.begin() + static_cast<std::ptrdiff_t>(std::min(taken, log.size())), log.end());
    taken = log.size();
    return fresh;
}

bool HeadlessDesktop::application_hidden() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->application_hidden;
}

Result<std::uint64_t> HeadlessDesktop::begin_sheet(std::string_view window_label, const shell::AlertRequest& request,
                                                   shell::SheetDone done) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->windows.contains(window_label)) return std::unexpected(no_window(window_label).error());
    for (const auto& [id, sheet] : impl_->sheets)
        if (sheet.first.window_label == window_label)
            return base::fail("The window " + std::string(window_label) + " already shows a sheet.");
    const std::uint64_t id = impl_->next_sheet++;
    impl_->sheets.emplace(id, std::make_pair(SheetState{id, std::string(window_label), request}, std::move(done)));
    return id;
}


void HeadlessDesktop::end_sheet(std::uint64_t id) { finish_sheet(*impl_, id, std::nullopt); }

bool HeadlessDesktop::has_sheet(std::string_view window_label) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [id, sheet] : impl_->sheets)
        if (sheet.first.window_label == window_label) return true;
    return false;
}

std::vector<SheetState> HeadlessDesktop::sheets() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<SheetState> out;
    for (const auto& [id, sheet] : impl_->sheets) out.push_back(sheet.first);
    return out;
}

Status HeadlessDesktop::answer_sheet(std::string window_label, shell::AlertAnswer button) {
    auto done = impl_->call<Status>(
        [this, window_label, button]() -> Status {
            std::optional<std::uint64_t> id;
            {
                std::lock_guard lock(impl_->mutex);
                for (const auto& [key, sheet] : impl_->sheets)
                    if (sheet.first.window_label == window_label) id = key;
            }
            if (!id) return base::fail("The window " + window_label + " shows no sheet.");
            finish_sheet(*impl_, *id, button);
            return base::ok();
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

std::size_t HeadlessDesktop::posts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->posts;
}

std::optional<AlertState> HeadlessDesktop::current_alert() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->alert;
}

std::vector<std::string> HeadlessDesktop::registered_schemes() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->schemes.begin(), impl_->schemes.end()};
}

std::string HeadlessDesktop::control_socket_path() const {
    return impl_->control ? impl_->control->path() : std::string();
}

void register_backend() {
    shell::register_backend(shell::BackendFactory{
        "headless",
        [] { return true; },
        []() -> Result<std::unique_ptr<shell::Backend>> { return HeadlessDesktop::from_environment(); },
    });
}

}  // namespace wynd::headless
