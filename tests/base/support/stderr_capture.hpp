#pragma once
// Collects the lines written through base::write_stderr while alive.

#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace wynd::testing {

class StderrCapture {
public:
    StderrCapture() {
        previous_ = base::set_stderr_sink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~StderrCapture() { base::set_stderr_sink(std::move(previous_)); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    base::StderrSink previous_;
};

}  // namespace wynd::testing
