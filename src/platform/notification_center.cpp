// A desktop without a notification centre: every answer is abandoned, so
// each wait ends as "the centre did not answer".

#include "platform/notification_center.hpp"

namespace wynd::platform {
namespace {

template <class T>
base::Future<T> never_answered() {
    base::Promise<T> promise;
    return promise.future();
}

}  // namespace

base::Future<NotificationAuthorization> NotificationCenter::authorization() {
    return never_answered<NotificationAuthorization>();
}
base::Future<std::optional<NotificationAuthorizationError>> NotificationCenter::request_authorization() {
    return never_answered<std::optional<NotificationAuthorizationError>>();
}
Status NotificationCenter::attachment(const std::filesystem::path&) { return base::ok(); }
base::Future<std::optional<std::string>> NotificationCenter::add(NotificationRequest) {
    return never_answered<std::optional<std::string>>();
}
void NotificationCenter::remove_pending(const std::vector<std::string>&) {}
void NotificationCenter::remove_delivered(const std::vector<std::string>&) {}
void NotificationCenter::set_responder(std::function<void(NotificationResponse)>) {}
void NotificationCenter::set_closed(std::function<void(std::string)>) {}

}  // namespace wynd::platform
