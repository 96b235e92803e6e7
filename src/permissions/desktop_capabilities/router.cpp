#include "permissions/desktop_capabilities/router.hpp"

#include <boost/url/parse.hpp>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/exec/executor.hpp"
#include "base/json.hpp"
#include "canvas/marlo_pane/mac.hpp"
#include "interface/skin/from_runtime.hpp"
#include "observation/environment_capture/picture.hpp"
#include "permissions/accessibility/accessibility.hpp"
#include "permissions/automation/automation.hpp"
#include "permissions/folder_access/folder_access.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/notifications.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/refresh.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/install_request.hpp"

namespace wynd::desktop_capabilities {

namespace {

using Json = nlohmann::ordered_json;

template <class... F>
struct Rows : F... {
    using F::operator()...;
};

// The last word of a dotted tag: the permission module's action word.
constexpr std::string_view action_word(std::string_view tag) { return tag.substr(tag.rfind('.') + 1); }

template <class K>
concept ScreenRecordingKind =
    std::same_as<K, ScreenRecordingRead> || std::same_as<K, ScreenRecordingRequest> ||
    std::same_as<K, ScreenRecordingDisable> || std::same_as<K, ScreenRecordingOpenSettings> ||
    std::same_as<K, ScreenRecordingRepair>;
template <class K>
concept AutomationKind = std::derived_from<K, AutomationFields>;
template <class K>
concept FolderAccessKind = std::derived_from<K, FolderAccessFields>;
template <class K>
concept AccessibilityKind = std::same_as<K, AccessibilityRead> || std::same_as<K, AccessibilityRequest> ||
                            std::same_as<K, AccessibilityOpenSettings>;
template <class K>
concept NotificationPermissionKind = std::same_as<K, NotificationsRead> || std::same_as<K, NotificationsRequest> ||
                                     std::same_as<K, NotificationsOpenSettings>;
// Handed over on the reader's thread, never served in a task.
template <class K>
concept InlineKind = std::same_as<K, ExperimentalUI> || std::same_as<K, ReleaseGrantsAccountChanged>;

// A module's record or error record as the outcome.
template <class T, class E>
NativeResult from_record(const std::expected<T, E>& outcome) {
    if (outcome) return NativeResult::success(*outcome);
    return NativeResult::failure(outcome.error().to_json());
}

NativeResult from_sentence(const Status& outcome, Json success = nullptr) {
    if (outcome) return NativeResult::success(std::move(success));
    return NativeResult::failure(message(outcome.error()));
}

// Whether the application is the active one, asked on the main thread;
// false when the question cannot be put there or its answer is lost.
bool in_front(const shell::AppHandle& app) {
    auto answer = app.run_on_main_thread_and_wait(
        [app] { return app.is_main_thread() && app.facilities().activity.application_active(); },
        std::chrono::seconds(10));
    return answer && *answer;
}

NativeResult post_notification(const shell::AppHandle& app, const NotificationsPost& post) {
    std::optional<std::string> bytes;
    if (post.picture) {
        auto decoded = base::base64_decode(*post.picture);
        if (!decoded) return NativeResult::failure(message(PICTURE_NOT_PNG));
        bytes = std::move(*decoded);
    }
    auto* responses = app.try_state<notifications::responses::Responses>();
    if (responses == nullptr) return NativeResult::failure(message(NOTIFICATIONS_NOT_READY));
    const notifications::Handle handle = responses->handle;
    if (!post.even_in_front && in_front(app)) return NativeResult::success(nullptr);
    Poster poster = [&](const notifications::Notification& notification,
                        std::optional<std::span<const std::uint8_t>> picture) {
        return handle.post(app, notification, picture);
    };
    return from_sentence(post_with_retry(poster, post.notification, bytes));
}

NativeResult sign_in(const shell::AppHandle& app, const MarloPaneSignIn& request) {
    std::optional<std::pair<std::string, std::string>> pair;
    if (request.ticket && request.origin) pair.emplace(*request.ticket, *request.origin);
    auto posted = app.run_on_main_thread(
        [app, session = request.session, pair = std::move(pair)] { marlo_pane::mac::sign_in(app, session, pair); });
    if (!posted) return NativeResult::failure(marlo_pane::mac::canvas_failure());
    return NativeResult::success(nullptr);
}

NativeResult sign_out(const shell::AppHandle& app, const MarloPaneSignOut& request) {
    auto url = boost::urls::parse_absolute_uri(request.origin);
    if (!url || !url->has_authority() || url->encoded_host().empty()) return NativeResult::success(nullptr);
    auto host = base::ascii_lower(std::string_view(url->encoded_host().data(), url->encoded_host().size()));
    auto posted = app.run_on_main_thread([app, host = std::move(host)] { marlo_pane::mac::sign_out(app, host); });
    if (!posted) return NativeResult::failure(marlo_pane::mac::canvas_failure());
    return NativeResult::success(nullptr);
}

NativeResult window_picture(const shell::AppHandle& app, const WindowPicture& request) {
    auto job = base::Executor::global().submit_blocking([app, target = request.target, max_side = request.max_side] {
        return environment_capture::picture(app, target, max_side);
    });
    auto taken = job.wait();
    if (!taken) return NativeResult::failure(message(PICTURE_NOT_TAKEN));
    if (!*taken) {
        return NativeResult::failure(
            Json{{"message", PICTURE_NOT_TAKEN}, {"kind", environment_capture::name(taken->error())}});
    }
    return NativeResult::success(
        Json{{"data", base::base64_encode((*taken)->jpeg)}, {"width", (*taken)->width}, {"height", (*taken)->height}});
}

}  // namespace

Json message(std::string_view text) { return Json{{"message", text}}; }

Status post_with_retry(const Poster& post, const notifications::Notification& notification,
                       const std::optional<std::string>& picture) {
    std::optional<std::span<const std::uint8_t>> bytes;
    if (picture) bytes.emplace(reinterpret_cast<const std::uint8_t*>(picture->data()), picture->size());
    auto posted = post(notification, bytes);
    constexpr std::string_view picture_fault = "The notification's picture";
    if (!posted && picture && posted.error().starts_with(picture_fault)) return post(notification, std::nullopt);
    return posted;
}

NativeResult serve(const shell::AppHandle& app, Operation::Kind kind) {
    return std::visit(
        Rows{
            []<InlineKind K>(const K&) -> NativeResult {
                // Handed over by from_runtime before any task starts.
                throw std::logic_error("an inline native request reached a task");
            },
            [&]<ScreenRecordingKind K>(const K&) {
                return from_record(screen_recording::operate(app, action_word(K::TAG)));
            },
            [&]<AutomationKind K>(const K& request) {
                return from_record(automation::operate(app, action_word(K::TAG), request.target));
            },
            [&]<NotificationPermissionKind K>(const K&) {
                auto state = notifications::operate(app, action_word(K::TAG));
                return state ? NativeResult::success(state->to_json()) : NativeResult::failure(message(state.error()));
            },
            [&](const NotificationsPost& request) { return post_notification(app, request); },
            [&]<AccessibilityKind K>(const K&) {
                return from_record(accessibility::operate(app, action_word(K::TAG)));
            },
            [&]<FolderAccessKind K>(const K& request) {
                return from_record(folder_access::operate(app, action_word(K::TAG), request.folder));
            },
            [&](const UpdateChannelRead&) {
                auto state = updater::read_channel(app);
                return state ? NativeResult::success(state->to_json()) : NativeResult::failure(message(state.error()));
            },
            [&](const UpdateChannelSelect& request) {
                auto state = updater::select_channel(app, name(request.channel));
                return state ? NativeResult::success(state->to_json()) : NativeResult::failure(message(state.error()));
            },
            [&](const UpdateInstall&) { return from_sentence(updater::request_current_install(app)); },
            [&](const UpdateInstallCancel&) { return from_sentence(updater::cancel_update_install(app)); },
            [&](const Restart&) {
                auto scheduled = schedule_restart(app);
                return scheduled ? NativeResult::success(std::move(*scheduled))
                                 : NativeResult::failure(message(scheduled.error()));
            },
            [&](const MarloPaneReadNodes& request) {
                auto answer = marlo_pane::mac::read_nodes(app, request.session, request.node_ids);
                return answer ? NativeResult::success(std::move(*answer)) : NativeResult::failure(answer.error());
            },
            [&](const MarloPaneTools& request) {
                auto answer = marlo_pane::mac::tools(app, request.session, request.target, request.request);
                return answer ? NativeResult::success(std::move(*answer)) : NativeResult::failure(answer.error());
            },
            [&](const MarloPaneSignIn& request) { return sign_in(app, request); },
            [&](const MarloPaneSignOut& request) { return sign_out(app, request); },
            [&](const WindowPicture& request) { return window_picture(app, request); },
        },
        kind);
}

void from_runtime(const shell::AppHandle& app, std::string id, Operation operation) {
    if (update_enforcement::is_blocked(app)) return;
    if (auto* request = std::get_if<ExperimentalUI>(&operation.kind)) {
        skin::from_runtime(app, std::move(id), request->enabled);
        return;
    }
    if (auto* request = std::get_if<ReleaseGrantsAccountChanged>(&operation.kind)) {
        release_grants::account_changed_from_runtime(app, std::move(id), std::move(request->account));
        return;
    }
    // The canvas pane's page requests wait for the page, not on a thread:
    // they go straight to the main thread and are answered from there.
    auto answer_with = [app, id](marlo_pane::mac::Answer answer) {
        native_reply(app, id,
                     answer ? NativeResult::success(std::move(*answer)) : NativeResult::failure(std::move(answer.error())));
    };
    if (auto* request = std::get_if<MarloPaneReadNodes>(&operation.kind)) {
        marlo_pane::mac::read_nodes(app, request->session, request->node_ids, std::move(answer_with));
        return;
    }
    if (auto* request = std::get_if<MarloPaneTools>(&operation.kind)) {
        marlo_pane::mac::tools(app, request->session, request->target, request->request, std::move(answer_with));
        return;
    }
    // Permission probes and the picture's wait block, so each request runs
    // on the blocking pool: a slow request never holds up a quick one.
    base::Executor::global().spawn_blocking([app, id = std::move(id), kind = std::move(operation.kind)]() mutable {
        NativeResult outcome;
        try {
            outcome = serve(app, std::move(kind));
        } catch (const std::exception& error) {
            outcome = NativeResult::failure(message(base::json::readable_text(error).value_or("The request failed.")));
        }
        native_reply(app, id, outcome);
    });
}

}  // namespace wynd::desktop_capabilities
