// Removing entries of Wynd's identities from the system's privacy database:
// the disable and repair words.

#include <chrono>
#include <mutex>

#include "base/clock.hpp"
#include "base/process.hpp"
#include "context/release_channel/registry.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::screen_recording {
namespace {

using namespace std::chrono_literals;

std::mutex tool_mutex;
std::filesystem::path tool_path = "/usr/bin/tccutil";

Reset failed(std::string_view bundle_id, std::string message) {
    return {std::string(bundle_id), "failed", std::move(message)};
}

const nlohmann::ordered_json& section(const char* name) {
    const auto& registry = release_channel::registry();
    auto found = registry.find(name);
    if (found == registry.end() || !found->is_object())
        release_channel::fatal(std::string("the release channel registry's \"") + name + "\" must be an object");
    return *found;
}

std::string channel_identifier(const char* channel) {
    const auto& channels = section("channels");
    auto entry = channels.find(channel);
    if (entry == channels.end() || !entry->is_object() || !entry->contains("identifier") ||
        !(*entry)["identifier"].is_string())
        release_channel::fatal(std::string("the release channel registry needs the identifier of \"") + channel + "\"");
    return (*entry)["identifier"].get<std::string>();
}

// Retired identities in ascending order of their keys (the registry's
// objects iterate in that order).
std::vector<std::string> retired_identities() {
    std::vector<std::string> out;
    for (const auto& [key, entry] : section("retired").items()) {
        if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string())
            release_channel::fatal("the retired release identity \"" + key + "\" needs a text identifier");
        out.push_back(entry["identifier"].get<std::string>());
    }
    return out;
}

}  // namespace

std::filesystem::path tccutil() {
    std::lock_guard lock(tool_mutex);
    return tool_path;
}

void set_tccutil(std::filesystem::path path) {
    std::lock_guard lock(tool_mutex);
    tool_path = std::move(path);
}

Reset reset(std::string_view bundle_id) {
    auto& clock = base::default_clock();
    const auto deadline = clock.now() + 5s;
    base::SpawnOptions options;
    options.program = tccutil();
    options.args = {"reset", "ScreenCapture", std::string(bundle_id)};
    options.stdin_mode = base::Stdio::null;
    options.stdout_mode = base::Stdio::null;
    options.stderr_mode = base::Stdio::null;
    auto child = base::spawn(std::move(options));
    if (!child) return failed(bundle_id, "Screen Recording repair could not start.");
    Reset outcome;
    for (;;) {
        auto polled = child->try_wait();
        if (!polled) {
            outcome = failed(bundle_id, "Screen Recording repair could not be checked.");
            break;
        }
        if (*polled) {
            if ((*polled)->success()) outcome = {std::string(bundle_id), "reset", std::nullopt};
            else
                outcome = failed(bundle_id,
                                 "macOS did not confirm a reset for this identity. It may no longer be registered; "
                                 "check access again before retrying.");
            break;
        }
        if (clock.now() >= deadline) {
            outcome = {std::string(bundle_id), "timedOut",
                       "Screen Recording repair timed out. No permission grant can be assumed to have changed."};
            break;
        }
        clock.sleep_for(20ms);
    }
    if (!child->reaped()) {
        (void)child->kill();
        (void)child->wait();
    }
    return outcome;
}

Outcome<std::string> known_identity(const std::optional<std::string>& bundle_id) {
    if (!bundle_id)
        return std::unexpected(Error{"repair",
                                     "The running application has no bundle identity. Install a signed Wynd "
                                     "application before changing Screen Recording permissions.",
                                     {}, {}});
    for (const char* name : {"channels", "retired"}) {
        for (const auto& [key, entry] : section(name).items()) {
            if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()) continue;
            if (entry["identifier"].get<std::string>() == *bundle_id) return *bundle_id;
        }
    }
    return std::unexpected(
        Error{"repair", "Screen Recording changes are available only for known Wynd application identities.", {}, {}});
}

Outcome<std::vector<std::string>> repair_targets(const std::optional<std::string>& bundle_id, bool granted) {
    auto running = known_identity(bundle_id);
    if (!running) return std::unexpected(running.error());
    if (granted) return std::vector<std::string>{};
    if (*running == channel_identifier("dev")) return std::vector<std::string>{*running};
    auto targets = retired_identities();
    if (*running == channel_identifier("stable")) targets.push_back(*running);
    return targets;
}

std::pair<std::vector<Reset>, bool> reset_targets(const shell::AppHandle& app, const std::vector<std::string>& targets) {
    std::vector<Reset> resets;
    for (const auto& target : targets) {
        if (app.facilities().privacy.screen_capture_allowed()) return {std::move(resets), true};
        resets.push_back(reset(target));
    }
    return {std::move(resets), false};
}

Outcome<void> disable_access(const Status& before) {
    auto running = known_identity(before.app.bundle_id);
    if (!running) return std::unexpected(running.error());
    Reset done = reset(*running);
    if (done.outcome == "reset") return {};
    if (done.outcome == "timedOut") return std::unexpected(Error{"timeout", done.message.value_or(""), {}, {}});
    return std::unexpected(
        Error{"repair", done.message.value_or("macOS did not confirm disabling Screen Recording for Wynd."), {}, {}});
}

}  // namespace wynd::screen_recording
