#include "screen_recording/report.hpp"

namespace wynd::screen_recording {
void report(const shell::AppHandle&, const std::string&, std::optional<std::string>) {}
}  // namespace wynd::screen_recording
