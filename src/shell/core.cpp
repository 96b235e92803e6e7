#include "shell/core.hpp"

#include <cstdio>
#include <exception>

#include "base/json.hpp"
#include "shell/signals.hpp"

namespace wynd::shell {

namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

// `what`, then what an escaped exception says to a page: ": {text}", or
// "." when its text is the JSON library's.
std::string for_page(std::string what, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        auto text = base::json::readable_text(e);
        return text ? what + ": " + *text : what + ".";
    } catch (...) {
        return what + ": an unknown error";
    }
}

// The path of a page-scheme URL ("wynd-page://localhost/a/b.html?x#y" ->
// "/a/b.html"), or nullopt when the host is not localhost.
std::optional<std::string> page_path(std::string_view url, std::string_view scheme) {
    std::string head = std::string(scheme) + "://localhost";
    if (!url.starts_with(head)) return std::nullopt;
    std::string_view rest = url.substr(head.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    auto cut = rest.find_first_of("?#");
    std::string path(rest.substr(0, cut));
    if (path.empty() || path == "/") path = "/index.html";
    return path;
}

// Where a URL points, for log lines: its scheme and host, without the path,
// query or fragment, which may carry codes or tokens.
std::string where_for_log(std::string_view url) {
    const auto authority = url.find("://");
    if (authority == std::string_view::npos) return std::string(url.substr(0, url.find(':')));
    const auto end = url.find_first_of("/?#", authority + 3);
    return std::string(url.substr(0, end));
}

}  // namespace

AppCore::AppCore(Builder::Config config_in, std::unique_ptr<Backend> backend_in)
    : config(std::move(config_in)),
      backend(std::move(backend_in)),
      loop(backend->loop()),
      windows(backend->window_system()),
      web_views(backend->web_views()),
      dialogs(backend->dialog_system()) {}

AppCore::~AppCore() = default;

// ---- invoke bridge -------------------------------------------------------

void AppCore::on_invoke(InvokeRequest request, Responder responder) {
    if (request.command == CHANNEL_COLLECT_COMMAND) {
        collect_channel(request, responder);
        return;
    }
    if (config.access_check) {
        std::optional<std::string> refusal;
        try {
            refusal = config.access_check(request);
        } catch (...) {
            refusal = for_page("Command " + request.command + " could not be checked", std::current_exception());
        }
        if (refusal) {
            responder.err(std::move(*refusal));
            return;
        }
    }
    if (is_shell_command(request.command)) {
        try {
            run_shell_command(request, responder);
        } catch (...) {
            responder.err(for_page("Command " + request.command + " failed", std::current_exception()));
        }
        return;
    }
    if (!config.invoke) {
        responder.err("Command " + request.command + " not found");
        return;
    }
    // Keep the call's answer state while the handler runs, so that an
    // exception can be answered with its message even after the handler
    // moved the responder away.
    auto state = responder.share();
    std::string command = request.command;
    Invoke call{std::move(request), std::move(responder)};
    try {
        if (!config.invoke(call))
            Responder::respond(state, InvokeResponse::error("Command " + command + " not found"));
    } catch (...) {
        Responder::respond(state,
                           InvokeResponse::error(for_page("Command " + command + " failed", std::current_exception())));
    }
}

void AppCore::run_shell_command(const InvokeRequest& request, Responder& responder) {
    const Json empty = Json::object();
    const Json& args = request.json() ? *request.json() : empty;
    const std::string& window = request.window_label;
    auto answer_status = [&](const Status& status) {
        if (status) responder.ok(nullptr);
        else responder.err(status.error());
    };
    if (request.command == EVENT_LISTEN_COMMAND || request.command == EVENT_UNLISTEN_COMMAND) {
        auto event = args.find("event");
        auto handler = args.find(request.command == EVENT_LISTEN_COMMAND ? "handler" : "eventId");
        bool id_ok = handler != args.end() && handler->is_number_integer() && handler->get<std::int64_t>() >= 0;
        if (event == args.end() || !event->is_string() || !id_ok) {
            responder.err("Command " + request.command + " needs the event name and a listener id.");
            return;
        }
        auto id = handler->get<std::uint64_t>();
        auto& ids = listeners_[request.webview_label][event->get<std::string>()];
        if (request.command == EVENT_LISTEN_COMMAND) {
            ids.insert(id);
            responder.ok(id);
        } else {
            ids.erase(id);
            responder.ok(nullptr);
        }
    } else if (request.command == WINDOW_START_DRAGGING_COMMAND) {
        answer_status(windows.start_dragging(window));
    } else if (request.command == WINDOW_IS_FULLSCREEN_COMMAND) {
        auto fullscreen = windows.window_fullscreen(window);
        if (fullscreen) responder.ok(*fullscreen);
        else responder.err(fullscreen.error());
    } else if (request.command == WINDOW_TOGGLE_MAXIMIZE_COMMAND) {
        answer_status(windows.toggle_maximize(window));
    } else if (request.command == APP_HIDE_COMMAND) {
        answer_status(windows.hide_application());
    } else {
        responder.err("Command " + request.command + " not found");
    }
}

// ---- page channels -------------------------------------------------------

std::uint64_t AppCore::channel_generation(const std::string& webview_label) {
    std::lock_guard lock(channels_mutex_);
    return channels_[webview_label].generation;
}

Result<Channel> AppCore::open_channel(const std::string& webview_label, ChannelId id) {
    {
        std::lock_guard lock(channels_mutex_);
        channels_[webview_label].open.insert(id);
    }
    return Channel(weak_from_this(), webview_label, id);
}

Status AppCore::send_channel(const std::string& webview_label, ChannelId id, std::uint64_t generation, Body message) {
    WebViews::ChannelNotice notice;
    {
        std::lock_guard lock(channels_mutex_);
        auto page = channels_.find(webview_label);
        if (page == channels_.end() || page->second.generation != generation || !page->second.open.contains(id))
            return base::fail("The page closed the channel.");
        // The bytes move into the queue; the notice carries only their count.
        if (auto* bytes = std::get_if<Bytes>(&message)) {
            notice = std::uint64_t(bytes->size());
            page->second.queued_bytes[id] += bytes->size();
        } else {
            notice = std::get<Json>(message);
        }
        auto& queue = page->second.queued[id];
        queue.push_back(std::move(message));
        // The page collects until nothing is left, so it needs telling only
        // when this channel had nothing waiting: a stream the page reads
        // behind costs no further wake-up per message.
        if (queue.size() > 1) return base::ok();
    }
    // Tell the page in order with everything else that reaches it.
    auto self = weak_from_this();
    auto notify = [self, webview_label, id, notice = std::move(notice)] {
        if (auto app = self.lock()) app->web_views.channel_message(webview_label, id, notice);
    };
    if (loop.is_main_thread()) notify();
    else loop.post(std::move(notify));
    return base::ok();
}

void AppCore::collect_channel(const InvokeRequest& request, Responder& responder) {
    const Json* args = request.json();
    Result<ChannelId> id = base::fail("The channel reference is missing.");
    if (args && args->is_object() && args->contains("id")) id = channel_id_of(args->at("id"));
    if (!id) {
        responder.err(id.error());
        return;
    }
    std::optional<Body> next;
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(channels_mutex_);
        auto page = channels_.find(request.webview_label);
        if (page != channels_.end()) {
            auto queue = page->second.queued.find(*id);
            if (queue != page->second.queued.end() && !queue->second.empty()) {
                next = std::move(queue->second.front());
                queue->second.pop_front();
                if (queue->second.empty()) page->second.queued.erase(queue);
                if (auto* bytes = std::get_if<Bytes>(&*next)) {
                    auto& count = page->second.queued_bytes[*id];
                    count -= std::min<std::uint64_t>(count, bytes->size());
                    if (count == 0) page->second.queued_bytes.erase(*id);
                    wake = due_wakers(page->second, false);
                }
            }
        }
    }
    for (auto& w : wake) w();
    if (!next) responder.ok(nullptr);
    else if (auto* bytes = std::get_if<Bytes>(&*next)) responder.ok_bytes(std::move(*bytes));
    else responder.ok(Json{{"message", std::move(std::get<Json>(*next))}});
}

std::vector<std::function<void()>> AppCore::due_wakers(PageChannels& page, bool all) {
    std::vector<std::function<void()>> due;
    std::erase_if(page.wakers, [&](PageChannels::Waker& waker) {
        auto it = page.queued_bytes.find(waker.id);
        std::uint64_t queued = it == page.queued_bytes.end() ? 0 : it->second;
        if (!all && queued >= waker.limit) return false;
        due.push_back(std::move(waker.wake));
        return true;
    });
    return due;
}

std::uint64_t AppCore::channel_queued_bytes(const std::string& webview_label, ChannelId id,
                                            std::uint64_t generation) {
    std::lock_guard lock(channels_mutex_);
    auto page = channels_.find(webview_label);
    if (page == channels_.end() || page->second.generation != generation) return 0;
    auto it = page->second.queued_bytes.find(id);
    return it == page->second.queued_bytes.end() ? 0 : it->second;
}

void AppCore::when_channel_below(const std::string& webview_label, ChannelId id, std::uint64_t generation,
                                 std::uint64_t limit, std::function<void()> wake) {
    {
        std::lock_guard lock(channels_mutex_);
        auto page = channels_.find(webview_label);
        if (page != channels_.end() && page->second.generation == generation && page->second.open.contains(id)) {
            auto it = page->second.queued_bytes.find(id);
            std::uint64_t queued = it == page->second.queued_bytes.end() ? 0 : it->second;
            if (queued >= limit) {
                page->second.wakers.push_back({id, limit, std::move(wake)});
                return;
            }
        }
    }
    wake();
}

void AppCore::forget_page(const std::string& webview_label) {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(channels_mutex_);
        auto& page = channels_[webview_label];
        page.generation++;
        page.open.clear();
        page.queued.clear();
        page.queued_bytes.clear();
        wake = due_wakers(page, true);
    }
    for (auto& w : wake) w();
    listeners_.erase(webview_label);
}

// ---- hooks and run events ------------------------------------------------

bool AppCore::is_own_page(const std::string& webview_label) {
    auto url = web_views.webview_url(webview_label);
    return url && AppHandle(shared_from_this()).is_own_page(*url);
}

bool AppCore::on_navigation(const std::string& webview_label, const NavigationRequest& request) {
    auto found = navigation_handlers.find(webview_label);
    if (found == navigation_handlers.end()) return true;
    // A copy: the handler may close its own window.
    NavigationHandler handler = found->second;
    try {
        return handler(request);
    } catch (...) {
        std::fprintf(stderr, "Wynd's navigation handler failed, so the navigation to %s was cancelled: %s\n",
                     where_for_log(request.url).c_str(), describe(std::current_exception()).c_str());
        return false;
    }
}

void AppCore::on_new_window(const std::string& webview_label, const std::string& url) {
    auto found = new_window_handlers.find(webview_label);
    if (found == new_window_handlers.end()) return;
    NewWindowHandler handler = found->second;
    try {
        handler(url);
    } catch (...) {
        std::fprintf(stderr, "Wynd's new-window handler failed for %s: %s\n", where_for_log(url).c_str(),
                     describe(std::current_exception()).c_str());
    }
}

void AppCore::on_page_load(const std::string& webview_label, const PageLoadEvent& event) {
    if (event.phase == PageLoadEvent::Phase::started) forget_page(webview_label);
    if (auto found = page_load_handlers.find(webview_label); found != page_load_handlers.end()) {
        PageLoadHandler handler = found->second;
        try {
            handler(webview_label, event);
        } catch (...) {
            std::fprintf(stderr, "Wynd's page-load handler failed: %s\n", describe(std::current_exception()).c_str());
        }
    }
    if (!config.page_load) return;
    auto app = handle();
    try {
        config.page_load(app, webview_label, event);
    } catch (...) {
        std::fprintf(stderr, "Wynd's page-load hook failed: %s\n", describe(std::current_exception()).c_str());
    }
}

void AppCore::on_window_event(const WindowEvent& event) {
    auto app = handle();
    if (config.window_event) {
        try {
            config.window_event(app, event);
        } catch (...) {
            std::fprintf(stderr, "Wynd's window-event hook failed: %s\n", describe(std::current_exception()).c_str());
        }
    }
    deliver(event);
    if (std::holds_alternative<Destroyed>(event.event)) {
        forget_page(event.label);
        navigation_handlers.erase(event.label);
        new_window_handlers.erase(event.label);
        page_load_handlers.erase(event.label);
        {
            std::lock_guard lock(channels_mutex_);
            channels_.erase(event.label);
        }
        // The last window gone asks the application to end, like a quit;
        // the run-event handler may keep it alive by preventing the exit.
        if (windows.window_labels().empty()) request_exit(std::nullopt);
    }
}

void AppCore::on_scheme_request(const std::string& scheme, const std::string& webview_label, SchemeRequest request,
                                SchemeResponder responder) {
    if (scheme == config.page_scheme) {
        serve_page(std::move(request), std::move(responder));
        return;
    }
    auto handler = config.schemes.find(scheme);
    if (handler == config.schemes.end()) {
        responder.respond(SchemeResponse{404, {{"content-type", "text/plain"}}, to_bytes("Not found")});
        return;
    }
    try {
        handler->second(handle(), webview_label, std::move(request), std::move(responder));
    } catch (...) {
        std::fprintf(stderr, "Wynd's %s handler failed: %s\n", scheme.c_str(),
                     describe(std::current_exception()).c_str());
    }
}

void AppCore::serve_page(SchemeRequest request, SchemeResponder responder) {
    auto plain = [](int status, std::string text) {
        return SchemeResponse{status, {{"content-type", "text/plain; charset=utf-8"}}, to_bytes(text)};
    };
    if (request.method != "GET" && request.method != "HEAD") {
        responder.respond(plain(405, "Method not allowed"));
        return;
    }
    auto path = page_path(request.url, config.page_scheme);
    std::optional<Asset> asset;
    if (path && config.assets) asset = config.assets->get(*path);
    if (!asset) {
        responder.respond(plain(404, "Not found"));
        return;
    }
    SchemeResponse response;
    response.headers["content-type"] = asset->mime_type;
    for (auto& [name, value] : asset->headers) response.headers[name] = value;
    if (request.method == "GET") response.body = to_bytes(asset->bytes);
    responder.respond(std::move(response));
}

void AppCore::on_quit_requested() { request_exit(std::nullopt); }

// URLs and reopens that arrive before setup has run (given at launch, or
// handed over while start-up still turns the loop) wait for Ready.
void AppCore::on_opened(std::vector<std::string> urls) {
    if (!ready_delivered_) {
        held_until_ready_.emplace_back(Opened{std::move(urls)});
        return;
    }
    deliver(Opened{std::move(urls)});
}

void AppCore::on_reopen(bool has_visible_windows) {
    if (!ready_delivered_) {
        held_until_ready_.emplace_back(Reopen{has_visible_windows});
        return;
    }
    deliver(Reopen{has_visible_windows});
}

void AppCore::add_activity_observer(ActivityObserver observer) {
    std::lock_guard lock(activity_mutex_);
    activity_observers_.push_back(std::move(observer));
}

namespace {

// Calls each observer; one that throws does not keep the others from the change.
void tell_observers(const std::vector<ActivityObserver>& observers, const ActivityChange& change) {
    for (const auto& observer : observers) {
        try {
            observer(change);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Wynd: an activity observer failed: %s\n", error.what());
        }
    }
}

}  // namespace

void AppCore::on_application_active(bool active) {
    std::vector<ActivityObserver> observers;
    {
        std::lock_guard lock(activity_mutex_);
        observers = activity_observers_;
    }
    tell_observers(observers, {std::string(), active});
}

void AppCore::on_window_minimized(const std::string& label, bool minimized) {
    std::vector<ActivityObserver> observers;
    {
        std::lock_guard lock(activity_mutex_);
        observers = activity_observers_;
    }
    tell_observers(observers, {label, minimized});
}

void AppCore::deliver(const RunEvent& event) {
    if (!run_handler) return;
    auto app = handle();
    try {
        run_handler(app, event);
    } catch (...) {
        std::fprintf(stderr, "Wynd's run-event handler failed: %s\n", describe(std::current_exception()).c_str());
    }
}

void AppCore::request_exit(std::optional<int> code, bool restart) {
    if (!loop.is_main_thread()) {
        auto self = weak_from_this();
        loop.post([self, code, restart] {
            if (auto app = self.lock()) app->request_exit(code, restart);
        });
        return;
    }
    if (exiting_ || loop_ended) return;
    ExitRequested request{code};
    deliver(request);
    if (request.is_prevented()) return;
    exiting_ = true;
    if (restart) restart_requested.store(true);
    deliver(Exit{});
    loop.quit(code.value_or(0));
}

void AppCore::emit(std::optional<std::string> target, std::string event, Json payload) {
    if (!loop.is_main_thread()) {
        auto self = weak_from_this();
        loop.post([self, target = std::move(target), event = std::move(event), payload = std::move(payload)] {
            if (auto app = self.lock()) app->emit(target, event, payload);
        });
        return;
    }
    for (const auto& [webview, events] : listeners_) {
        if (target && webview != *target) continue;
        auto found = events.find(event);
        if (found == events.end() || found->second.empty()) continue;
        (void)web_views.dispatch_event(webview, event, payload);
    }
}

int AppCore::run(RunEventHandler handler) {
    run_handler = std::move(handler);
    SignalWatcher signals([self = weak_from_this()] {
        if (auto app = self.lock()) app->request_exit(std::nullopt);
    });
    int code = loop.run([this] {
        if (config.assets) config.assets->setup(handle());
        if (config.setup) {
            auto app = handle();
            Status status = base::fail("setup failed");
            try {
                status = config.setup(app);
            } catch (...) {
                status = base::fail(describe(std::current_exception()));
            }
            if (!status) {
                std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
                std::fflush(stderr);
                exiting_ = true;
                loop.quit(1);
                return;
            }
        }
        deliver(Ready{});
        ready_delivered_ = true;
        auto held = std::move(held_until_ready_);
        held_until_ready_.clear();
        for (const auto& event : held) deliver(event);
    });
    // Tasks accepted before the loop ended still run, in order; from here
    // on a post is refused instead of being dropped unseen.
    for (auto& [id, task] : end_posts()) {
        try {
            task();
        } catch (...) {
            std::fprintf(stderr, "Wynd's main-thread task failed after the loop ended: %s\n",
                         describe(std::current_exception()).c_str());
        }
    }
    return code;
}

Status AppCore::post_task(std::function<void()> task) {
    {
        // Under the lock that ends the loop's posts: a task is either queued
        // before they end (and then runs) or refused.
        std::lock_guard lock(posts_mutex_);
        if (!loop_ended && backend) {
            const std::uint64_t id = next_post_++;
            posted_.emplace(id, std::move(task));
            loop.post([self = weak_from_this(), id] {
                if (auto app = self.lock()) app->run_posted(id);
            });
            return base::ok();
        }
    }
    // `task` is dropped outside the lock: it may own things whose release posts.
    return base::fail("The application has ended.");
}

void AppCore::run_posted(std::uint64_t id) {
    std::function<void()> task;
    {
        std::lock_guard lock(posts_mutex_);
        auto found = posted_.find(id);
        if (found == posted_.end()) return;  // already run after the loop, or dropped
        task = std::move(found->second);
        posted_.erase(found);
    }
    task();
}

std::map<std::uint64_t, std::function<void()>> AppCore::end_posts() {
    std::map<std::uint64_t, std::function<void()>> left;
    std::lock_guard lock(posts_mutex_);
    loop_ended = true;
    left.swap(posted_);
    return left;
}

}  // namespace wynd::shell
