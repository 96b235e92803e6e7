#pragma once
// The headless desktop's notification centre: the authorization status and
// the answer to a request, how filing answers (accept, refuse with a text,
// refuse the attachment, drop the answer, hold it unanswered), the requests
// filed and still shown,
// and the user's clicks, which reach the responder as the centre would send
// them. Tests drive it in-process.
//
// Every member may be called from any thread.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notification_center.hpp"

namespace wynd::headless {

class HeadlessNotificationCenter final : public platform::NotificationCenter {
public:
    // never_answer: the request's answer is dropped at once (a centre that
    // went away). hold: the answer is held back, so the poster waits (a
    // service that never replies) until the filing is set again, which
    // drops every held answer unanswered.
    enum class Filing { accept, refuse, refuse_attachment, never_answer, hold };
    // What an authorization request answers: success, an error, or nothing.
    struct RequestAnswer {
        std::optional<platform::NotificationAuthorizationError> error;
        bool answers = true;
    };

    // --- platform::NotificationCenter ---
    base::Future<platform::NotificationAuthorization> authorization() override;
    base::Future<std::optional<platform::NotificationAuthorizationError>> request_authorization() override;
    Status attachment(const std::filesystem::path& file) override;
    base::Future<std::optional<std::string>> add(platform::NotificationRequest request) override;
    void remove_pending(const std::vector<std::string>& identifiers) override;
    void remove_delivered(const std::vector<std::string>& identifiers) override;
    void set_responder(std::function<void(platform::NotificationResponse)> responder) override;
    void set_closed(std::function<void(std::string)> closed) override;

    // --- the model ---
    // nullopt: the centre never answers the status.
    void set_authorization(std::optional<platform::NotificationAuthorization> status);
    void set_request_answer(RequestAnswer answer);
    // `text` is the refusal for `refuse` and `refuse_attachment`.
    void set_filing(Filing filing, std::string text = {});
    // Every request filed and accepted, in order (a replaced one stays).
    std::vector<platform::NotificationRequest> filed() const;
    // The identifiers shown now, in filing order.
    std::vector<std::string> shown() const;
    // How many removal calls were made.
    std::size_t removals() const;
    // How many answers `hold` keeps back now.
    std::size_t held() const;
    // The user acts on the shown notification `identifier`: `action` is
    // "open", "read", platform::DEFAULT_ACTION or platform::DISMISS_ACTION.
    // Answers false when nothing under that identifier is shown.
    bool click(const std::string& identifier, std::string_view action);

private:
    mutable std::mutex mutex_;
    std::optional<platform::NotificationAuthorization> status_ = platform::NotificationAuthorization::authorized;
    RequestAnswer request_answer_;
    Filing filing_ = Filing::accept;
    std::string refusal_;
    std::vector<platform::NotificationRequest> filed_;
    std::vector<platform::NotificationRequest> shown_;
    std::size_t removals_ = 0;
    std::vector<base::Promise<std::optional<std::string>>> held_;
    std::function<void(platform::NotificationResponse)> responder_;
    std::function<void(std::string)> closed_;
};

}  // namespace wynd::headless
