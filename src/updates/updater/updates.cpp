#include "updates/updater/updates.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <wynd/build_settings.hpp>

#include "app/relaunch/pending_focus.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/state_file.hpp"
#include "context/context.hpp"
#include "context/release_channel/registry.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/state_files.hpp"

namespace wynd::updater {

namespace fs = std::filesystem;

namespace {

struct ServiceSource {
    std::mutex mutex;
    std::optional<std::string> base;
    std::optional<std::filesystem::path> ca_file;
    std::shared_ptr<const nlohmann::ordered_json> registry;  // feeds moved to `base`; none: the built-in one
};

ServiceSource& service_source() {
    static ServiceSource source;
    return source;
}

// The built-in registry with every feed address on the build's update host
// moved to `base`.
nlohmann::ordered_json rebased_registry(const std::string& base) {
    static const std::string origin = "https://" WYND_UPDATE_HOST;
    auto registry = release_channel::registry();
    auto channels = registry.find("channels");
    if (channels == registry.end() || !channels->is_object()) return registry;
    for (auto& channel : *channels) {
        auto updates = channel.find("updates");
        if (updates == channel.end() || !updates->is_object()) continue;
        for (auto& [key, value] : updates->items()) {
            if (!value.is_string()) continue;
            const auto& address = value.get_ref<const std::string&>();
            if (address.starts_with(origin + "/")) value = base + address.substr(origin.size());
        }
    }
    return registry;
}

}  // namespace

void set_update_service_for_testing(std::optional<std::string> base, std::optional<std::filesystem::path> ca_file) {
    std::shared_ptr<const nlohmann::ordered_json> registry;
    if (base) registry = std::make_shared<const nlohmann::ordered_json>(rebased_registry(*base));
    auto& source = service_source();
    std::lock_guard lock(source.mutex);
    source.base = std::move(base);
    source.ca_file = std::move(ca_file);
    source.registry = std::move(registry);
}

Environment Environment::built_in() {
    Environment environment;
    {
        auto& source = service_source();
        std::lock_guard lock(source.mutex);
        environment.policy_base = source.base;
        environment.ca_file = source.ca_file;
        environment.registry = source.registry;
    }
    if (!environment.registry) {
        const auto& registry = release_channel::registry();
        // The built-in document lives for the whole process: share it without owning it.
        environment.registry =
            std::shared_ptr<const nlohmann::ordered_json>(std::shared_ptr<const nlohmann::ordered_json>(), &registry);
    }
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

namespace {

bool exists_as_anything(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

Result<fs::path> preference_path(const shell::AppHandle& app) {
    auto config = app.folder(shell::Folder::config);
    if (!config) return base::fail(config.error());
    return *config / "update-channel.json";
}

bool has_retired_profile(const nlohmann::ordered_json& registry, const fs::path& preference, std::string_view channel) {
    const auto folder = preference.parent_path();
    if (folder.empty() || !folder.has_parent_path() || folder.parent_path() == folder) return false;
    const auto root = folder.parent_path();
    if (!registry.is_object()) return false;
    const auto retired = registry.find("retired");
    if (retired == registry.end() || !retired->is_object()) return false;
    const auto entry = retired->find(std::string(channel));
    if (entry == retired->end() || !entry->is_object()) return false;
    const auto identifier = entry->find("identifier");
    if (identifier == entry->end() || !identifier->is_string()) return false;
    const auto profile = root / identifier->get<std::string>();
    return exists_as_anything(profile / "skin.json") || exists_as_anything(profile / "update-channel.json");
}

Result<Updates> Updates::create(const shell::AppHandle& app) {
    auto environment = Environment::built_in();
    if (const auto* identity = app.try_state<context::Identity>(); identity && !identity->version.empty())
        environment.running_version = identity->version;
    return create(app, std::move(environment));
}

Result<Updates> Updates::create(const shell::AppHandle& app, Environment environment) {
    const auto& build = environment.build_channel;
    const Preference follow_build{build, false, false};
    // A blocked start touches no file: the recovery window is all that runs.
    if (update_enforcement::is_blocked(app)) return with_preference(follow_build, std::move(environment));

    auto path = preference_path(app);
    if (!path) return std::unexpected(path.error());
    environment.preference_path = *path;
    const auto folder = path->parent_path();
    const auto& version = environment.running_version;
    const bool updates = enabled(environment);

    std::optional<InstalledBuild> installed;
    auto install_text = base::read_whole_file(folder / "update-install.json");
    if (!install_text) return std::unexpected(install_text.error());
    if (*install_text) {
        auto parsed = parse_installed_build(**install_text);
        if (!parsed) return base::fail("Cannot read installed update build: " + parsed.error());
        installed = std::move(*parsed);
    }

    Preference preference = follow_build;
    auto preference_text = base::read_whole_file(*path);
    if (!preference_text) return std::unexpected(preference_text.error());
    if (*preference_text) {
        auto parsed = parse_preference(**preference_text);
        if (!parsed) return base::fail("Cannot read update preferences: " + parsed.error());
        preference = std::move(*parsed);
    }

    bool profile_found = false;
    if (!installed) {
        std::error_code error;
        profile_found = fs::is_regular_file(*path, error) || exists_as_anything(folder / "skin.json") ||
                        has_retired_profile(*environment.registry, *path, "nightly") ||
                        has_retired_profile(*environment.registry, *path, "beta");
    }

    std::optional<NightlyMigration> migration;
    const auto migration_path = folder / "nightly-launch-migration.json";
    const std::string skipped = "Nightly migration skipped: cannot read nightly-launch-migration.json: ";
    if (auto text = base::read_whole_file(migration_path); !text) {
        update_enforcement::log(app, skipped + text.error());
    } else if (*text) {
        if (auto parsed = parse_nightly_migration(**text); !parsed) {
            update_enforcement::log(app, skipped + parsed.error());
        } else if (const auto* pending = std::get_if<MigrationPending>(&*parsed)) {
            if (!admits_channel_version(*environment.registry, pending->beta, "beta")) {
                update_enforcement::log(app, skipped + pending->beta.text() + " is not a supported Beta migration target");
            } else if (installed && installed->channel == "beta" && installed->version == pending->beta.text()) {
                update_enforcement::log(app, "Nightly migration completed on Beta " + pending->beta.text());
                migration = MigrationSettled{};
            } else {
                migration = std::move(*parsed);
            }
        } else {
            migration = std::move(*parsed);
        }
    }

    const bool channel_moved = installed ? installed->channel != build : profile_found;
    const bool fresh = updates && (installed ? channel_moved || installed->version != version : profile_found);

    if (updates && (!preference.explicit_choice || (channel_moved && preference.selected != build))) {
        preference.selected = build;
        preference.explicit_choice = false;
    }
    preference.pending = false;

    if (auto saved = save_state(*path, preference_json(preference)); !saved) return std::unexpected(saved.error());
    if (migration) {
        if (auto saved = save_state(migration_path, nightly_migration_json(*migration)); !saved)
            return std::unexpected(saved.error());
    }
    if (auto saved = save_state(folder / "update-install.json", installed_build_json({build, version})); !saved)
        return std::unexpected(saved.error());

    auto result = with_preference(std::move(preference), std::move(environment));
    if (fresh) relaunch::PENDING_FOCUS.store(true);
    return result;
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
    // Every launch saves these records, nearly always unchanged; leaving an
    // identical file alone spares the writes and flushes that would
    // otherwise come before the runtime's spawn.
    if (const auto current = base::read_whole_file(path); current && *current && **current == text) return base::ok();
    return base::save_state_file(path, text, "Update preferences have no directory.");
}

}  // namespace wynd::updater
