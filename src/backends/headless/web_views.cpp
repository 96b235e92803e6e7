// The headless desktop's web views: their URL, the scripts evaluated and
// events dispatched in them, channel notices, and the registered schemes.

#include "backends/headless/headless.hpp"

#include "backends/headless/impl.hpp"

namespace wynd::headless {

Result<std::string> HeadlessDesktop::window_of_webview(std::string_view webview_label) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->webviews.find(webview_label);
    if (found == impl_->webviews.end()) return base::fail("The web view " + std::string(webview_label) + " does not exist.");
    return found->second.window_label;
}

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

void HeadlessDesktop::register_scheme(std::string scheme) {
    std::lock_guard lock(impl_->mutex);
    impl_->schemes.insert(std::move(scheme));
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

std::vector<std::string> HeadlessDesktop::registered_schemes() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->schemes.begin(), impl_->schemes.end()};
}

}  // namespace wynd::headless
