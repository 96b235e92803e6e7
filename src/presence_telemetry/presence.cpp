#include "presence_telemetry/presence.hpp"

namespace wynd::presence_telemetry {
void observe(const shell::AppHandle&) {}
void note(const shell::AppHandle&, const std::string&) {}
}  // namespace wynd::presence_telemetry
