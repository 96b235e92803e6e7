#include "updates/update_policy/policy.hpp"

#include "base/state_file.hpp"

namespace wynd::update_policy {

std::filesystem::path cache_path(const std::filesystem::path& config, std::string_view channel) {
    return config / ("update-policy-" + std::string(channel) + ".json");
}

Status save(const std::filesystem::path& path, const Envelope& envelope) {
    return base::save_state_file(path, envelope.json(), "Policy has no configuration directory.");
}

}  // namespace wynd::update_policy
