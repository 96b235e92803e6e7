#include "backends/headless/notification_center.hpp"

#include <algorithm>

namespace wynd::headless {
namespace {

template <class T>
base::Future<T> answered(std::optional<T> value) {
    base::Promise<T> promise;
    auto future = promise.future();
    if (value) promise.set_value(std::move(*value));
    return future;
}

}  // namespace

base::Future<platform::NotificationAuthorization> HeadlessNotificationCenter::authorization() {
    std::lock_guard lock(mutex_);
    return answered(status_);
}

base::Future<std::optional<platform::NotificationAuthorizationError>> HeadlessNotificationCenter::request_authorization() {
    std::lock_guard lock(mutex_);
    using Answer = std::optional<platform::NotificationAuthorizationError>;
    if (!request_answer_.answers) return answered<Answer>(std::nullopt);
    return answered<Answer>(Answer(request_answer_.error));
}

Status HeadlessNotificationCenter::attachment(const std::filesystem::path&) {
    std::lock_guard lock(mutex_);
    if (filing_ == Filing::refuse_attachment) return base::fail(refusal_);
    return base::ok();
}

base::Future<std::optional<std::string>> HeadlessNotificationCenter::add(platform::NotificationRequest request) {
    std::lock_guard lock(mutex_);
    using Answer = std::optional<std::string>;
    if (filing_ == Filing::never_answer) return answered<Answer>(std::nullopt);
    if (filing_ == Filing::refuse) return answered<Answer>(Answer(refusal_));
    std::erase_if(shown_, [&](const auto& one) { return one.identifier == request.identifier; });
    shown_.push_back(request);
    filed_.push_back(std::move(request));
    return answered<Answer>(Answer(std::nullopt));
}

void HeadlessNotificationCenter::remove_pending(const std::vector<std::string>&) {
    // Requests are delivered at once: nothing stays pending.
    std::lock_guard lock(mutex_);
    ++removals_;
}

void HeadlessNotificationCenter::remove_delivered(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    ++removals_;
    std::erase_if(shown_, [&](const auto& one) {
        return std::find(identifiers.begin(), identifiers.end(), one.identifier) != identifiers.end();
    });
}

void HeadlessNotificationCenter::set_responder(std::function<void(platform::NotificationResponse)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void HeadlessNotificationCenter::set_closed(std::function<void(std::string)> closed) {
    std::lock_guard lock(mutex_);
    closed_ = std::move(closed);
}

void HeadlessNotificationCenter::set_authorization(std::optional<platform::NotificationAuthorization> status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void HeadlessNotificationCenter::set_request_answer(RequestAnswer answer) {
    std::lock_guard lock(mutex_);
    request_answer_ = std::move(answer);
}

void HeadlessNotificationCenter::set_filing(Filing filing, std::string text) {
    std::lock_guard lock(mutex_);
    filing_ = filing;
    refusal_ = std::move(text);
}

std::vector<platform::NotificationRequest> HeadlessNotificationCenter::filed() const {
    std::lock_guard lock(mutex_);
    return filed_;
}

std::vector<std::string> HeadlessNotificationCenter::shown() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& one : shown_) out.push_back(one.identifier);
    return out;
}

std::size_t HeadlessNotificationCenter::removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
}

bool HeadlessNotificationCenter::click(const std::string& identifier, std::string_view action) {
    std::function<void(platform::NotificationResponse)> responder;
    std::function<void(std::string)> closed;
    platform::NotificationResponse response;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(shown_.begin(), shown_.end(), [&](const auto& one) { return one.identifier == identifier; });
        if (found == shown_.end()) return false;
        response.action = std::string(action);
        response.user_info = found->user_info;
        // Any response takes the notification off the screen.
        shown_.erase(found);
        responder = responder_;
        closed = closed_;
    }
    if (responder) responder(std::move(response));
    if (closed) closed(identifier);
    return true;
}

}  // namespace wynd::headless
