#include "shell/scheme.hpp"

#include <atomic>
#include <cstdio>

namespace wynd::shell {

struct SchemeResponder::State {
    Deliver deliver;
    std::atomic<bool> answered{false};
    ~State() {
        if (answered.exchange(true) || !deliver) return;
        try {
            deliver(SchemeResponse{500, {}, {}});
        } catch (...) {
            std::fputs("Wynd could not answer an abandoned page request.\n", stderr);
        }
    }
};

SchemeResponder::SchemeResponder(Deliver deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
}

bool SchemeResponder::respond(SchemeResponse response) {
    if (!state_ || state_->answered.exchange(true)) return false;
    if (state_->deliver) state_->deliver(std::move(response));
    return true;
}

}  // namespace wynd::shell
