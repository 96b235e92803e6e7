#include "updater/updates.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <wynd/build_settings.hpp>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/state_file.hpp"
#include "context/context.hpp"
#include "release_channel/registry.hpp"
#include "shell/app.hpp"
#include "updater/channels.hpp"

namespace wynd::updater {

namespace fs = std::filesystem;

Environment Environment::built_in() {
    Environment environment;
    const auto& registry = release_channel::registry();
    // The built-in document lives for the whole process: share it without owning it.
    environment.registry = std::shared_ptr<const nlohmann::ordered_json>(std::shared_ptr<const nlohmann::ordered_json>(), &registry);
    environment.build_channel = running_channel();
    environment.running_version = WYND_VERSION;
    return environment;
}

bool enabled(const Environment& environment) {
    return updates_of(*environment.registry, environment.build_channel) != nullptr;
}

Environment environment_of(const shell::AppHandle& app) {
    if (const auto* updates = app.try_state<Updates>()) return updates->environment();
    return Environment::built_in();
}

Updates Updates::with_preference(Preference preference, Environment environment) {
    Updates updates;
    updates.shared_ = std::make_shared<Shared>();
    updates.shared_->environment = std::move(environment);
    (*updates.shared_->state.lock())->preference = std::move(preference);
    return updates;
}

Result<Updates> Updates::create(const shell::AppHandle& app) {
    auto environment = Environment::built_in();
    if (const auto* identity = app.try_state<context::Identity>(); identity && !identity->version.empty())
        environment.running_version = identity->version;
    const Preference follow_build{environment.build_channel, false, false};
    auto config = app.folder(shell::Folder::config);
    if (!config) return with_preference(follow_build, std::move(environment));
    environment.preference_path = *config / "update-channel.json";

    Preference preference = follow_build;
    std::ifstream file(environment.preference_path, std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (!file.good() && !file.eof()) return base::fail("Cannot read update preferences.");
        auto parsed = parse_preference(text.str());
        if (!parsed) return base::fail("Cannot read update preferences: " + parsed.error());
        preference = *parsed;
    } else {
        std::error_code error;
        if (fs::exists(environment.preference_path, error))
            return base::fail("Cannot read update preferences.");
    }
    if (enabled(environment) && !preference.explicit_choice) preference.selected = environment.build_channel;
    preference.pending = false;
    return with_preference(std::move(preference), std::move(environment));
}

void Updates::retire_offer(UpdateState& state) const {
    ++state.check_counter;
    state.offer.reset();
    state.offer_check.reset();
    state.staged.reset();
    state.install_request.reset();
    state.withdrawn_version.reset();
    shared_->generation.send_modify([](std::uint64_t& value) {
        ++value;
        return true;
    });
}

bool Updates::request_is_pending(const InstallTokenRef& token) const {
    auto state = shared_->state.lock();
    if (!state) return false;
    const auto& request = (*state)->install_request;
    return request && token && request->token == token;
}

void Updates::while_feed_selected(std::uint64_t generation, const std::function<void(UpdateState&)>& fn) const {
    auto state = shared_->state.lock();
    if (!state) return;
    // Retiring the offer moves the generation under this same lock, so the
    // value read here cannot change before `fn` has run.
    if (this->generation() != generation) return;
    fn(**state);
}

bool Updates::while_candidate_current(std::uint64_t candidate, const std::function<void(UpdateState&)>& fn) const {
    auto state = shared_->state.lock();
    if (!state || (*state)->offer_check != candidate) return false;
    fn(**state);
    return true;
}

bool check_due(const shell::AppHandle& app, std::chrono::nanoseconds interval) {
    const auto now = base::wall_now();
    const auto* updates = app.try_state<Updates>();
    if (!updates) return false;
    auto state = updates->state().lock();
    if (!state || (*state)->installing) return false;
    const auto& last = (*state)->last_check;
    if (!last) return true;
    const auto elapsed = now > *last ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - *last)
                                     : std::chrono::nanoseconds::zero();
    return elapsed >= interval;
}

void while_feed_selected(const shell::AppHandle& app, std::uint64_t generation,
                         const std::function<void(UpdateState&)>& fn) {
    if (const auto* updates = app.try_state<Updates>()) updates->while_feed_selected(generation, fn);
}

Result<Preference> parse_preference(std::string_view text) {
    auto record = base::json::parse_record(text, {{"selected", "pending", "explicit"}, base::json::Undeclared::ignore});
    if (!record) return base::fail(record.error());
    const auto& value = *record;
    const auto selected = value.find("selected");
    if (selected == value.end() || !selected->is_string()) return base::fail("The member \"selected\" must be a text.");
    const auto pending = value.find("pending");
    if (pending == value.end() || !pending->is_boolean()) return base::fail("The member \"pending\" must be true or false.");
    Preference preference{selected->get<std::string>(), pending->get<bool>(), false};
    if (const auto chosen = value.find("explicit"); chosen != value.end()) {
        if (!chosen->is_boolean()) return base::fail("The member \"explicit\" must be true or false.");
        preference.explicit_choice = chosen->get<bool>();
    }
    return preference;
}

std::string preference_json(const Preference& preference) {
    nlohmann::ordered_json out;
    out["selected"] = preference.selected;
    out["pending"] = preference.pending;
    out["explicit"] = preference.explicit_choice;
    return out.dump();
}

Status save_state(const fs::path& path, std::string_view text) {
    return base::save_state_file(path, text, "Update preferences have no directory.");
}

}  // namespace wynd::updater
