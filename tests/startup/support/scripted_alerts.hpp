#pragma once
// Installs a start-up alert presenter that records every alert and answers
// from a script (one response per alert; closed when the script runs out).

#include <deque>
#include <mutex>
#include <vector>

#include "app/startup_alert/choose.hpp"

namespace wynd::testing {

class ScriptedAlerts {
public:
    explicit ScriptedAlerts(std::deque<startup_alert::Response> answers = {}) : answers_(std::move(answers)) {
        startup_alert::set_presenter([this](const startup_alert::Request& request) {
            std::lock_guard lock(mutex_);
            shown_.push_back(request);
            if (answers_.empty()) return startup_alert::Response{};
            auto answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~ScriptedAlerts() { startup_alert::set_presenter({}); }

    static startup_alert::Response button(std::size_t index) {
        return {startup_alert::Response::Kind::button, index};
    }
    static startup_alert::Response escape() { return {startup_alert::Response::Kind::escape, 0}; }

    std::vector<startup_alert::Request> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<startup_alert::Response> answers_;
    std::vector<startup_alert::Request> shown_;
};

}  // namespace wynd::testing
