#pragma once
// Collects what is written through base::write_stderr while alive, instead
// of it reaching standard error, then gives the sink that was installed
// before back.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace wynd::testing {

class StderrCapture {
public:
    StderrCapture() {
        previous_ = base::set_stderr_sink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            text_.append(line);
        });
    }
    ~StderrCapture() { base::set_stderr_sink(std::move(previous_)); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Each line as written, its LF included.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Everything written, in order.
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string text_;
    base::StderrSink previous_;
};

}  // namespace wynd::testing
