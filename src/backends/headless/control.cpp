// The control surface of the headless desktop: the user's and the system's
// actions, posted to the main thread, and the control socket's operations
// that reach them (listed in control_protocol.cpp).

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/impl.hpp"
#include "base/json.hpp"

namespace wynd::headless {

namespace {

constexpr const char* kEnded = "The application has ended.";

// Forgets a waiting request once its caller has its answer.
struct Released {
    HeadlessDesktop::Impl& impl;
    std::uint64_t id;
    ~Released() { impl.release_request(id); }
};

// Waits for `future`; on the main thread it turns the loop meanwhile so the
// posted action can run.
template <class T>
bool wait_for(HeadlessDesktop& desktop, std::future<T>& future, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    if (!desktop.is_main_thread()) return future.wait_until(deadline) == std::future_status::ready;
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (Clock::now() >= deadline) return false;
        desktop.turn_loop_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One answer handed to a waiting caller; the first answer counts. Lighter
// than a promise, whose every answer costs a wake-up call even when nobody
// waits yet: a page reading a stream calls once per message.
template <class T>
class Answer {
public:
    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_.emplace(std::move(value));
        }
        ready_.notify_one();
    }
    bool has_value() {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }
    // Waits until answered or `deadline`; on the main thread it turns the
    // loop meanwhile so the posted action can run.
    std::optional<T> wait(HeadlessDesktop& desktop, Clock::time_point deadline) {
        if (desktop.is_main_thread()) {
            while (!has_value() && Clock::now() < deadline) desktop.turn_loop_for(std::chrono::milliseconds(1));
        }
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return value_.has_value(); });
        return std::move(value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

}  // namespace

std::optional<std::uint64_t> HeadlessDesktop::Impl::hold_request(std::function<void()> end) {
    std::lock_guard lock(mutex);
    if (ended) return std::nullopt;
    const std::uint64_t id = next_request++;
    waiting_requests.emplace(id, std::move(end));
    return id;
}

void HeadlessDesktop::Impl::release_request(std::uint64_t id) {
    std::function<void()> end;  // dropped outside the lock
    std::lock_guard lock(mutex);
    auto found = waiting_requests.find(id);
    if (found == waiting_requests.end()) return;
    end = std::move(found->second);
    waiting_requests.erase(found);
}

Result<shell::InvokeResponse> HeadlessDesktop::invoke(std::string window_label, std::string url, std::string command,
                                                      shell::Body payload, std::map<std::string, std::string> headers,
                                                      std::chrono::milliseconds timeout) {
    shell::InvokeRequest request;
    request.command = std::move(command);
    request.payload = std::move(payload);
    for (auto& [name, value] : headers) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[lower] = value;
    }
    request.window_label = std::move(window_label);
    request.url = std::move(url);
    return invoke(std::move(request), timeout);
}

Result<shell::InvokeResponse> HeadlessDesktop::invoke(shell::InvokeRequest request, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto reply = std::make_shared<Answer<Result<shell::InvokeResponse>>>();
    auto settle = [reply](Result<shell::InvokeResponse> result) { reply->set(std::move(result)); };
    const auto waiting = impl_->hold_request([settle] { settle(base::fail(kEnded)); });
    if (!waiting) return base::fail(kEnded);
    const Released released{*impl_, *waiting};
    post([this, settle, request = std::move(request)]() mutable { impl_->page_call(std::move(request), settle); });
    auto answer = reply->wait(*this, deadline);
    if (!answer) return base::fail("The command did not answer in time.");
    return std::move(*answer);
}

std::optional<Result<shell::InvokeResponse>> HeadlessDesktop::invoke_now(shell::InvokeRequest request) {
    if (!is_main_thread()) return base::fail("A call made at once must come from the main thread.");
    // Shared with the responder, which a command may keep past this call.
    struct Reply {
        std::mutex mutex;
        bool open = true;
        std::optional<Result<shell::InvokeResponse>> value;
    };
    auto reply = std::make_shared<Reply>();
    impl_->page_call(std::move(request), [reply](Result<shell::InvokeResponse> result) {
        std::lock_guard lock(reply->mutex);
        if (reply->open && !reply->value) reply->value = std::move(result);
    });
    std::lock_guard lock(reply->mutex);
    reply->open = false;
    return std::move(reply->value);
}

void HeadlessDesktop::Impl::page_call(shell::InvokeRequest request,
                                      std::function<void(Result<shell::InvokeResponse>)> settle) {
    {
        // Only what the call needs: the page's whole record may be long.
        std::lock_guard lock(mutex);
        auto page = webviews.find(request.window_label);
        if (page == webviews.end()) {
            settle(base::fail("The window " + request.window_label + " does not exist."));
            return;
        }
        request.window_label = page->second.window_label;
        request.webview_label = page->second.label;
        if (request.url.empty()) request.url = page->second.url;
    }
    std::string command = request.command;
    shell::Responder responder(std::move(command),
                               [settle](shell::InvokeResponse response) { settle(std::move(response)); });
    host->on_invoke(std::move(request), std::move(responder));
}

Result<shell::SchemeResponse> HeadlessDesktop::fetch(std::string webview_label, std::string url,
                                                     std::chrono::milliseconds timeout) {
    auto reply = std::make_shared<std::promise<Result<shell::SchemeResponse>>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto future = reply->get_future();
    auto settle = [reply, answered](Result<shell::SchemeResponse> result) {
        if (!answered->exchange(true)) reply->set_value(std::move(result));
    };
    const auto waiting = impl_->hold_request([settle] { settle(base::fail(kEnded)); });
    if (!waiting) return base::fail(kEnded);
    const Released released{*impl_, *waiting};
    post([this, settle, webview_label = std::move(webview_label), url = std::move(url)] {
        auto colon = url.find(':');
        std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
        {
            std::lock_guard lock(impl_->mutex);
            if (!impl_->schemes.contains(scheme)) {
                settle(base::fail("The scheme of " + url + " is not served."));
                return;
            }
        }
        shell::SchemeRequest request;
        request.url = url;
        shell::SchemeResponder responder([settle](shell::SchemeResponse response) { settle(std::move(response)); });
        impl_->host->on_scheme_request(scheme, webview_label, std::move(request), std::move(responder));
    });
    if (!wait_for(*this, future, timeout)) return base::fail("The page request did not answer in time.");
    try {
        return future.get();
    } catch (const std::future_error&) {
        return base::fail(kEnded);
    }
}

Status HeadlessDesktop::request_close(std::string window_label) {
    if (!has_window(window_label)) return base::fail("The window " + window_label + " does not exist.");
    post([this, window_label] {
        if (!has_window(window_label)) return;
        shell::CloseRequested request;
        impl_->host->on_window_event({window_label, request});
        if (!request.is_prevented()) (void)close_window(window_label);
    });
    return base::ok();
}

void HeadlessDesktop::request_quit() {
    post([this] { impl_->host->on_quit_requested(); });
}

void HeadlessDesktop::open_urls(std::vector<std::string> urls) {
    post([this, urls = std::move(urls)]() mutable {
        {
            std::lock_guard lock(impl_->mutex);
            impl_->opened.push_back(urls);
        }
        impl_->host->on_opened(std::move(urls));
    });
}

void HeadlessDesktop::reopen() {
    post([this] {
        bool visible = false;
        for (const auto& window : windows()) visible = visible || window.visible;
        {
            std::lock_guard lock(impl_->mutex);
            ++impl_->reopens;
        }
        impl_->host->on_reopen(visible);
    });
}

std::vector<std::vector<std::string>> HeadlessDesktop::opened_urls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->opened;
}

std::size_t HeadlessDesktop::reopen_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->reopens;
}

Status HeadlessDesktop::user_focus(std::string window_label, bool focused) {
    if (!has_window(window_label)) return base::fail("The window " + window_label + " does not exist.");
    post([this, window_label, focused] {
        if (focused) {
            (void)focus_window(window_label);
            return;
        }
        bool was_focused = false;
        {
            std::lock_guard lock(impl_->mutex);
            auto found = impl_->windows.find(window_label);
            if (found == impl_->windows.end()) return;
            was_focused = found->second.focused;
            found->second.focused = false;
        }
        if (was_focused) impl_->host->on_window_event({window_label, shell::Focused{false}});
    });
    return base::ok();
}

Status HeadlessDesktop::drop_files(std::string window_label, std::vector<std::string> paths, shell::Point position) {
    if (!has_window(window_label)) return base::fail("The window " + window_label + " does not exist.");
    post([this, window_label, paths = std::move(paths), position] {
        if (!has_window(window_label)) return;
        using Kind = shell::DragDrop::Kind;
        impl_->host->on_window_event({window_label, shell::DragDrop{Kind::enter, paths, position}});
        impl_->host->on_window_event({window_label, shell::DragDrop{Kind::over, {}, position}});
        impl_->host->on_window_event({window_label, shell::DragDrop{Kind::drop, paths, position}});
    });
    return base::ok();
}

Status HeadlessDesktop::page_navigated(std::string webview_label, std::string url) {
    if (!webview(webview_label)) return base::fail("The web view " + webview_label + " does not exist.");
    auto done = impl_->call<Status>([this, webview_label, url] { return navigate(webview_label, url); },
                                    std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

Result<bool> HeadlessDesktop::page_requests_navigation(std::string webview_label, std::string url, bool main_frame,
                                                      bool redirect) {
    if (!webview(webview_label)) return base::fail("The web view " + webview_label + " does not exist.");
    auto done = impl_->call<Result<bool>>(
        [this, webview_label, url, main_frame, redirect]() -> Result<bool> {
            if (!webview(webview_label)) return base::fail("The web view " + webview_label + " does not exist.");
            bool allowed = impl_->host->on_navigation(webview_label, {url, main_frame, redirect});
            if (allowed && main_frame) {
                auto loaded = navigate(webview_label, url);
                if (!loaded) return std::unexpected(loaded.error());
            }
            return allowed;
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

void HeadlessDesktop::hold_loads(std::string label, bool held) {
    std::lock_guard lock(impl_->mutex);
    if (held) impl_->held_loads.insert(std::move(label));
    else impl_->held_loads.erase(label);
}

void HeadlessDesktop::set_url_unreadable(std::string label, bool unreadable) {
    std::lock_guard lock(impl_->mutex);
    if (unreadable) impl_->unreadable_urls.insert(std::move(label));
    else impl_->unreadable_urls.erase(label);
}

void HeadlessDesktop::ignore_close(std::string label, bool ignores) {
    std::lock_guard lock(impl_->mutex);
    if (ignores) impl_->ignores_close.insert(std::move(label));
    else impl_->ignores_close.erase(label);
}

Status HeadlessDesktop::page_load(std::string label, shell::PageLoadEvent event) {
    if (!webview(label)) return base::fail("The web view " + label + " does not exist.");
    auto done = impl_->call<Status>(
        [this, label, event]() -> Status {
            if (!webview(label)) return base::fail("The web view " + label + " does not exist.");
            if (event.phase == shell::PageLoadEvent::Phase::finished && !event.url.empty()) {
                std::lock_guard lock(impl_->mutex);
                if (auto found = impl_->webviews.find(label); found != impl_->webviews.end()) found->second.url = event.url;
            }
            impl_->host->on_page_load(label, event);
            return base::ok();
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

Status HeadlessDesktop::page_requests_window(std::string webview_label, std::string url) {
    if (!webview(webview_label)) return base::fail("The web view " + webview_label + " does not exist.");
    auto done = impl_->call<Status>(
        [this, webview_label, url]() -> Status {
            if (!webview(webview_label)) return base::fail("The web view " + webview_label + " does not exist.");
            impl_->host->on_new_window(webview_label, url);
            return base::ok();
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

Status HeadlessDesktop::answer_alert(shell::AlertAnswer button) {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->alert || impl_->alert_answer) return base::fail("No alert is on screen.");
        impl_->alert_answer = button;
    }
    impl_->wake.notify_all();
    return base::ok();
}

void HeadlessDesktop::set_alert_answerer(
    std::function<std::optional<shell::AlertAnswer>(const shell::AlertRequest&)> answerer) {
    std::lock_guard lock(impl_->mutex);
    impl_->answerer = std::move(answerer);
}

// ---- the control socket's desktop operations ---------------------------------

namespace control {
namespace {

std::string invoke(HeadlessDesktop& desktop, const Json& request, std::span<const std::string> repeated) {
    auto command = text(request, "command");
    if (!command) return err("An invoke needs a \"command\" text.");
    shell::InvokeRequest call;
    call.command = *command;
    call.window_label = text(request, "window").value_or("window");
    call.url = text(request, "url").value_or("");
    call.payload = request.contains("args") ? request.at("args") : Json::object();
    call.repeated = base::json::repeated_within(repeated, "/args");
    if (auto found = request.find("headers"); found != request.end()) {
        auto headers = shell::call_headers(*found, base::json::repeated_within(repeated, "/headers"));
        if (!headers) return err(headers.error());
        call.headers = std::move(*headers);
    }
    auto reply = desktop.invoke(std::move(call), std::chrono::seconds(60));
    if (!reply) return err(reply.error());
    Json body = std::holds_alternative<shell::Bytes>(reply->body) ? Json(std::get<shell::Bytes>(reply->body))
                                                                  : std::get<Json>(reply->body);
    Json line{{reply->ok ? "ok" : "err", std::move(body)}};
    if (std::holds_alternative<shell::Bytes>(reply->body)) line["bytes"] = true;
    return answer(std::move(line));
}

Json window_json(HeadlessDesktop& desktop, const WindowState& window) {
    auto page = desktop.webview(window.label);
    return Json{{"label", window.label},
                {"url", page ? page->url : std::string()},
                {"visible", window.visible},
                {"focused", window.focused},
                {"title", window.title},
                {"frame", {{"x", window.frame.x}, {"y", window.frame.y}, {"width", window.frame.width},
                           {"height", window.frame.height}}}};
}

std::string windows(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        Json list = Json::array();
        for (const auto& window : desktop.windows()) list.push_back(window_json(desktop, window));
        return ok(std::move(list));
    });
}

std::string evals(HeadlessDesktop& desktop, const Json& request) {
    auto window = text(request, "window");
    if (!window) return err("\"evals\" needs a \"window\" text.");
    return after_earlier_actions(desktop, [&] {
        if (!desktop.webview(*window)) return err("The window " + *window + " does not exist.");
        return ok(desktop.take_evaluations(*window));
    });
}

std::string close_window(HeadlessDesktop& desktop, const Json& request) {
    auto window = text(request, "window");
    if (!window) return err("\"close\" needs a \"window\" text.");
    auto status = desktop.request_close(*window);
    return status ? ok(nullptr) : err(status.error());
}

std::string quit(HeadlessDesktop& desktop, const Json&) {
    desktop.request_quit();
    return ok(nullptr);
}

std::string alert(HeadlessDesktop& desktop, const Json& request) {
    auto button = request.find("button");
    if (button == request.end() || !button->is_number_integer() || button->get<std::int64_t>() < 0)
        return err("\"alert\" needs a \"button\" index.");
    auto status = desktop.answer_alert(button->get<std::size_t>());
    return status ? ok(nullptr) : err(status.error());
}

std::string alerts(HeadlessDesktop& desktop, const Json&) {
    auto alert = desktop.current_alert();
    if (!alert) return ok(nullptr);
    return ok(Json{{"message", alert->request.message},
                   {"detail", alert->request.detail},
                   {"buttons", alert->request.buttons}});
}

std::string open_urls(HeadlessDesktop& desktop, const Json& request) {
    auto urls = request.find("urls");
    if (urls == request.end() || !urls->is_array()) return err("\"open\" needs a \"urls\" list of texts.");
    std::vector<std::string> list;
    for (const auto& url : *urls) {
        if (!url.is_string()) return err("\"open\" needs a \"urls\" list of texts.");
        list.push_back(url.get<std::string>());
    }
    desktop.open_urls(std::move(list));
    return ok(nullptr);
}

std::string reopen(HeadlessDesktop& desktop, const Json&) {
    desktop.reopen();
    return ok(nullptr);
}

std::string opened(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        return ok(Json{{"urls", desktop.opened_urls()}, {"reopens", desktop.reopen_count()}});
    });
}

std::string navigate(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto url = text(request, "url");
    if (!label || !url) return err("\"navigate\" needs a \"window\" and a \"url\".");
    bool main_frame = true, redirect = false;
    for (auto [name, flag] : {std::pair{"main_frame", &main_frame}, {"redirect", &redirect}}) {
        auto found = request.find(name);
        if (found == request.end()) continue;
        if (!found->is_boolean()) return err("\"" + std::string(name) + "\" must be true or false.");
        *flag = found->get<bool>();
    }
    auto allowed = desktop.page_requests_navigation(*label, *url, main_frame, redirect);
    return allowed ? ok(*allowed) : err(allowed.error());
}

// Which flag of a web view a request sets: {"window","<flag>":<bool>}.
std::optional<bool> flag(const Json& request, const char* name) {
    auto found = request.find(name);
    if (found == request.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::string hold_loads(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto held = flag(request, "held");
    if (!label || !held) return err("\"hold_loads\" needs a \"window\" and \"held\" true or false.");
    desktop.hold_loads(*label, *held);
    return ok(nullptr);
}

std::string page_load(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto phase = text(request, "phase");
    if (!label || !phase || (*phase != "start" && *phase != "finish"))
        return err("\"page_load\" needs a \"window\" and a \"phase\" \"start\" or \"finish\".");
    shell::PageLoadEvent event;
    event.phase = *phase == "start" ? shell::PageLoadEvent::Phase::started : shell::PageLoadEvent::Phase::finished;
    event.url = text(request, "url").value_or("");
    event.failed = flag(request, "failed").value_or(false);
    desktop.set_url_unreadable(*label, flag(request, "unreadable").value_or(false));
    auto done = desktop.page_load(*label, event);
    return done ? ok(nullptr) : err(done.error());
}

std::string ignore_close(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto ignores = flag(request, "ignores");
    if (!label || !ignores) return err("\"ignore_close\" needs a \"window\" and \"ignores\" true or false.");
    desktop.ignore_close(*label, *ignores);
    return ok(nullptr);
}

std::string new_window(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto url = text(request, "url");
    if (!label || !url) return err("\"new_window\" needs a \"window\" and a \"url\".");
    auto asked = desktop.page_requests_window(*label, *url);
    return asked ? ok(nullptr) : err(asked.error());
}

// How many tasks were posted to the main thread (this request's own
// included).
std::string posts(HeadlessDesktop& desktop, const Json&) { return ok(desktop.posts()); }

// Whether the application is hidden (an update hides it while it installs).
std::string application(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] { return ok(Json{{"hidden", desktop.application_hidden()}}); });
}

constexpr Operation kDesktopOperations[] = {
    {"invoke", nullptr, invoke}, {"windows", windows},   {"evals", evals},         {"close", close_window},
    {"quit", quit},     {"alert", alert},       {"alerts", alerts},       {"open", open_urls},
    {"reopen", reopen}, {"opened", opened},   {"navigate", navigate},   {"new_window", new_window},
    {"posts", posts},   {"application", application}, {"hold_loads", hold_loads}, {"page_load", page_load},
    {"ignore_close", ignore_close},
};

}  // namespace

std::span<const Operation> desktop_operations() { return kDesktopOperations; }

}  // namespace control

}  // namespace wynd::headless
