#include "updates/update_enforcement/enforcement.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <wynd/build_settings.hpp>

#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "base/state_file.hpp"
#include "context/context.hpp"
#include "context/updater_settings.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {

namespace {

std::filesystem::path failures_path(const std::filesystem::path& cache_path) {
    return cache_path.parent_path() / "update-failures.json";
}

// The whole file, or the reason it could not be read.
Result<std::string> read_cache(const std::filesystem::path& path) {
    auto bytes = base::read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return base::fail(std::strerror(ENOENT));
    return std::move(**bytes);
}

}  // namespace

Enforcement::Enforcement() : Enforcement(std::filesystem::path()) {}

Enforcement::Enforcement(std::filesystem::path cache_path)
    : Enforcement(Start{std::move(cache_path), "", WYND_VERSION, std::string(updater::running_channel()),
                        std::nullopt, false, false}) {}

Enforcement::Enforcement(Start start)
    : cache_path(start.cache_path),
      key(std::move(start.key)),
      running_version(start.running_version),
      channel(start.channel),
      policy(start.policy),
      snapshot(Snapshot::initial(start.running_version, start.channel, start.policy, start.blocked)),
      enabled(start.enabled),
      blocked(start.blocked),
      telemetry(failures_path(start.cache_path)) {}

bool is_blocked(const shell::AppHandle& app) {
    const auto* state = app.try_state<Enforcement>();
    return state != nullptr && state->blocked.load(std::memory_order_acquire);
}

Status set_up(const shell::AppHandle& app) {
    auto environment = updater::Environment::built_in();
    if (const auto* identity = app.try_state<context::Identity>(); identity && !identity->version.empty())
        environment.running_version = identity->version;
    return set_up(app, environment);
}

Status set_up(const shell::AppHandle& app, const updater::Environment& environment) {
    Enforcement::Start start;
    start.channel = environment.build_channel;
    auto config = app.folder(shell::Folder::config);
    if (!config) return base::fail(config.error());
    auto key = context::updater_verification_key();
    if (!key) return base::fail(key.error());
    start.key = std::move(*key);
    start.cache_path = update_policy::cache_path(*config, start.channel);
    start.running_version = environment.running_version;
    start.enabled = updater::enabled(environment);

    if (start.enabled) {
        auto bytes = read_cache(start.cache_path);
        if (!bytes) {
            base::write_stderr("Wynd policy cache unavailable: " + bytes.error() + "\n");
        } else if (auto verified = update_policy::verify(*bytes, start.key, start.channel); !verified) {
            base::write_stderr("Wynd policy cache rejected: " + verified.error() + "\n");
        } else {
            start.blocked = verified->policy.blocks(start.running_version);
            start.policy = std::move(verified->policy);
        }
    }
    app.manage<Enforcement>(std::move(start));
    return base::ok();
}

Status permits_candidate(const std::optional<update_policy::Policy>& held, std::string_view running,
                         std::string_view candidate) {
    auto version = base::SemVer::read(candidate);
    if (!version) return base::fail(version.error());
    if (!held) return base::ok();
    const auto installed = base::SemVer::parse(running);
    // A running version that is not a semantic version is below every
    // minimum; the policy decides as for the lowest version.
    if (!held->permits_update(installed.value_or(base::SemVer{}), *version))
        return base::fail("Check again for an update that meets the required version.");
    return base::ok();
}

base::Semaphore::Permit runtime_stop_guard(const shell::AppHandle& app) {
    if (base::Executor::on_task_pool()) {
        std::fputs("update_enforcement::runtime_stop_guard called on a task-pool worker\n", stderr);
        std::abort();
    }
    return app.state<Enforcement>().runtime_stop.acquire();
}

}  // namespace wynd::update_enforcement
