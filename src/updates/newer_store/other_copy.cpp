// Another installed copy that can open the projects.
#include <algorithm>
#include <cstdlib>

#include "updates/newer_store/other_copy.hpp"
#include "app/channel_startup/running_copies.hpp"
#include "base/semver.hpp"
#include "context/release_channel/registry.hpp"
#include "updates/install_location/macos.hpp"

namespace wynd::newer_store {
namespace {

namespace fs = std::filesystem;

// The bundle identifier of `channel` in the release-channel registry.
std::optional<std::string> channel_identifier(const std::string& channel) {
    const auto& document = release_channel::registry();
    auto channels = document.find("channels");
    if (channels == document.end() || !channels->is_object()) return std::nullopt;
    auto entry = channels->find(channel);
    if (entry == channels->end() || !entry->is_object()) return std::nullopt;
    auto identifier = entry->find("identifier");
    if (identifier == entry->end() || !identifier->is_string()) return std::nullopt;
    return identifier->get<std::string>();
}

// `.app` folders directly inside `folder` whose identifier is `identifier`,
// in name order.
std::vector<fs::path> installed_in(const fs::path& folder, const std::string& identifier) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != ".app") continue;
        if (channel_startup::bundle_identifier_of(path.string()) == identifier) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::vector<fs::path> applications_with_identifier(const std::string& identifier) {
    std::vector<fs::path> found;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') found = installed_in(fs::path(home) / "Applications", identifier);
    for (const auto& copy : channel_startup::proc_running_copies()->with_identifier(identifier)) {
        fs::path bundle = copy.bundle_path();
        if (std::find(found.begin(), found.end(), bundle) == found.end()) found.push_back(std::move(bundle));
    }
    return found;
}

std::optional<fs::path> pick_other_copy(const Refusal& refusal, const std::vector<fs::path>& candidates,
                                        const std::optional<fs::path>& own_bundle) {
    if (!refusal.saved_by) return std::nullopt;
    auto saving = base::SemVer::parse(refusal.saved_by->version);
    if (!saving) return std::nullopt;
    std::optional<fs::path> own;
    if (own_bundle && own_bundle->extension() == ".app") {
        std::error_code error;
        auto canonical = fs::canonical(*own_bundle, error);
        if (!error) own = canonical;
    }
    const std::string& channel = refusal.saved_by->channel;
    for (const auto& candidate : candidates) {
        if (candidate.empty()) continue;
        std::error_code error;
        fs::path path = fs::canonical(candidate, error);
        if (error) path = candidate;
        auto text = install_location::macos::bundle_info(path, "CFBundleShortVersionString");
        if (!text) continue;
        auto version = base::SemVer::parse(*text);
        if (!version) continue;
        if (own && path == *own) continue;
        if (channel != "dev") {
            const std::string of_copy = version->pre.empty() ? "stable" : std::string(version->pre_first());
            if (of_copy != channel) continue;
        }
        if (*version < *saving) continue;
        return path;
    }
    return std::nullopt;
}

std::optional<fs::path> other_copy(const Refusal& refusal) {
    if (!refusal.saved_by) return std::nullopt;
    auto identifier = channel_identifier(refusal.saved_by->channel);
    if (!identifier) return std::nullopt;
    return pick_other_copy(refusal, applications_with_identifier(*identifier), install_location::macos::running_bundle());
}

}  // namespace wynd::newer_store
