#include "integration/support/runtime_standin.hpp"

#include "base/log.hpp"

namespace wynd::testing {

StderrLines::StderrLines() {
    previous_ = base::set_stderr_sink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        text_ += line;
    });
}

StderrLines::~StderrLines() { base::set_stderr_sink(previous_); }

std::string StderrLines::text() {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace wynd::testing
