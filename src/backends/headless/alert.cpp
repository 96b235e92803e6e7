// The headless desktop's modal alert: shown until a test (or an answerer)
// answers it, while posted tasks keep running.

#include "backends/headless/headless.hpp"

#include "backends/headless/impl.hpp"

namespace wynd::headless {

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

std::optional<AlertState> HeadlessDesktop::current_alert() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->alert;
}

}  // namespace wynd::headless
