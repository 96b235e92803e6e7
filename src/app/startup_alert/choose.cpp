#include "app/startup_alert/choose.hpp"

#include <mutex>

namespace wynd::startup_alert {
namespace {

std::mutex presenter_mutex;
Presenter& presenter_slot() {
    static Presenter presenter;
    return presenter;
}

}  // namespace

std::size_t answer_of(const Response& response, std::size_t button_count) {
    switch (response.kind) {
    case Response::Kind::button:
        return response.index < button_count ? response.index : button_count;
    case Response::Kind::escape:
        return button_count >= 2 ? button_count - 1 : button_count;
    case Response::Kind::closed:
        break;
    }
    return button_count;
}

void set_presenter(Presenter presenter) {
    std::lock_guard lock(presenter_mutex);
    presenter_slot() = std::move(presenter);
}

std::size_t choose(const std::string& message, const std::string& detail,
                   const std::vector<std::string>& buttons, bool bring_forward) {
    Presenter presenter;
    {
        std::lock_guard lock(presenter_mutex);
        presenter = presenter_slot();
    }
    // Without a desktop to show it on, the alert counts as closed unanswered.
    if (!presenter) return buttons.size();
    const Request request{message, detail, buttons, bring_forward};
    return answer_of(presenter(request), buttons.size());
}

}  // namespace wynd::startup_alert
