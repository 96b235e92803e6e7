#include "backends/headless/notification_center.hpp"

#include <algorithm>

#include "backends/headless/control_protocol.hpp"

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
    if (filing_ == Filing::hold) {
        held_.emplace_back();
        return held_.back().future();
    }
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
    std::vector<base::Promise<std::optional<std::string>>> dropped;
    {
        std::lock_guard lock(mutex_);
        filing_ = filing;
        refusal_ = std::move(text);
        dropped = std::move(held_);
        held_.clear();
    }
    // Dropped outside the lock: a poster's continuation may run here.
}

std::size_t HeadlessNotificationCenter::held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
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

namespace control {
namespace {

using A = platform::NotificationAuthorization;

std::optional<A> authorization_of(const Json& value) {
    if (value == "notDetermined") return A::not_determined;
    if (value == "denied") return A::denied;
    if (value == "authorized") return A::authorized;
    if (value == "provisional") return A::provisional;
    if (value == "ephemeral") return A::ephemeral;
    return std::nullopt;
}

// {"op":"notifications", any of
//   "authorization":"notDetermined"|"denied"|"authorized"|"provisional"|"ephemeral"|null (never answers),
//   "requestAnswer":"success"|"nothing"|{"domain","code","description"},
//   "filing":"accept"|"never"|"hold"|{"refuse":"<text>"}|{"refuseAttachment":"<text>"}}
// "never" drops each answer at once; "hold" keeps them back until the next
// "filing", which drops them.
std::string set_notifications(HeadlessDesktop& desktop, const Json& request) {
    auto& center = desktop.notification_center();
    if (auto found = request.find("authorization"); found != request.end()) {
        if (found->is_null()) center.set_authorization(std::nullopt);
        else if (auto status = authorization_of(*found)) center.set_authorization(*status);
        else return err("\"authorization\" must name a status or be null.");
    }
    if (auto found = request.find("requestAnswer"); found != request.end()) {
        const Json& answer = *found;
        if (answer == "success") {
            center.set_request_answer({});
        } else if (answer == "nothing") {
            center.set_request_answer({std::nullopt, false});
        } else if (answer.is_object() && answer.contains("domain") && answer["domain"].is_string() &&
                   answer.contains("code") && answer["code"].is_number_integer()) {
            center.set_request_answer({platform::NotificationAuthorizationError{
                                           answer["domain"].get<std::string>(), answer.value("description", std::string()),
                                           answer["code"].get<std::int64_t>()},
                                       true});
        } else {
            return err("\"requestAnswer\" must be \"success\", \"nothing\" or {\"domain\",\"code\",\"description\"}.");
        }
    }
    if (auto found = request.find("filing"); found != request.end()) {
        const Json& filing = *found;
        if (filing == "accept") center.set_filing(HeadlessNotificationCenter::Filing::accept);
        else if (filing == "never") center.set_filing(HeadlessNotificationCenter::Filing::never_answer);
        else if (filing == "hold") center.set_filing(HeadlessNotificationCenter::Filing::hold);
        else if (filing.is_object() && filing.contains("refuse") && filing["refuse"].is_string())
            center.set_filing(HeadlessNotificationCenter::Filing::refuse, filing["refuse"].get<std::string>());
        else if (filing.is_object() && filing.contains("refuseAttachment") && filing["refuseAttachment"].is_string())
            center.set_filing(HeadlessNotificationCenter::Filing::refuse_attachment,
                              filing["refuseAttachment"].get<std::string>());
        else return err("\"filing\" must be \"accept\", \"never\", \"hold\", {\"refuse\":…} or {\"refuseAttachment\":…}.");
    }
    return ok(nullptr);
}

// {"op":"notifications_filed"} -> {"ok":[{"identifier","title","subtitle","body","thread",
//   "sound","category","picture","userInfo","shown"},…]}
std::string notifications_filed(HeadlessDesktop& desktop, const Json&) {
    auto& center = desktop.notification_center();
    auto shown = center.shown();
    Json out = Json::array();
    for (const auto& one : center.filed()) {
        Json sound = one.sound == platform::NotificationRequest::Sound::none ? Json(nullptr)
                     : one.sound == platform::NotificationRequest::Sound::named ? Json(one.sound_file)
                                                                                  : Json("default");
        Json info = Json::object();
        for (const auto& [key, value] : one.user_info) info[key] = value;
        out.push_back(Json{{"identifier", one.identifier},
                           {"title", one.title},
                           {"subtitle", one.subtitle ? Json(*one.subtitle) : Json(nullptr)},
                           {"body", one.body},
                           {"thread", one.thread},
                           {"sound", sound},
                           {"category", one.category ? Json(*one.category) : Json(nullptr)},
                           {"picture", one.picture ? Json(one.picture->string()) : Json(nullptr)},
                           {"userInfo", info},
                           {"shown", std::find(shown.begin(), shown.end(), one.identifier) != shown.end()}});
    }
    return ok(out);
}

// {"op":"notification_click","identifier":"<id>","action":"body"|"open"|"read"|"dismiss"}
//   -> {"ok":<whether it was shown>}
std::string notification_click(HeadlessDesktop& desktop, const Json& request) {
    auto identifier = text(request, "identifier");
    auto action = text(request, "action");
    if (!identifier || !action) return err("A click needs \"identifier\" and \"action\".");
    std::string_view identifier_of_action;
    if (*action == "body") identifier_of_action = platform::DEFAULT_ACTION;
    else if (*action == "dismiss") identifier_of_action = platform::DISMISS_ACTION;
    else if (*action == "open" || *action == "read") identifier_of_action = *action;
    else return err("\"action\" must be \"body\", \"open\", \"read\" or \"dismiss\".");
    return ok(desktop.notification_center().click(*identifier, identifier_of_action));
}

constexpr Operation kNotificationOperations[] = {
    {"notifications", set_notifications},
    {"notifications_filed", notifications_filed},
    {"notification_click", notification_click},
};

}  // namespace

std::span<const Operation> notification_operations() { return kNotificationOperations; }

}  // namespace control
}  // namespace wynd::headless
