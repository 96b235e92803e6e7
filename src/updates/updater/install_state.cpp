#include "updates/updater/install_state.hpp"

#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/install.hpp"
#include "updates/updater/replace.hpp"
#include "updates/updater/staged_archive.hpp"

namespace wynd::updater {

bool enabled() { return enabled(Environment::built_in()); }

Status install_downloaded(const shell::AppHandle& app) {
    const auto* updates = app.try_state<Updates>();
    if (updates == nullptr) return base::ok();
    const bool blocked = update_enforcement::is_blocked(app);
    ReleaseRecord offered;
    std::shared_ptr<const DownloadedArchive> archive;
    {
        auto state = updates->state().lock();
        if (!state) return base::fail("Cannot read update state.");
        auto& held = **state;
        if (!held.offer) return base::ok();
        if (!held.staged || held.staged->version != held.offer->version) return base::ok();
        if (!blocked && held.withdrawn_version == held.staged->version) return base::ok();
        offered = *held.offer;
        archive = std::move(held.staged->archive);
        held.staged.reset();
        held.install_request.reset();
    }
    update_enforcement::log(app, "install on exit version=" + offered.version);
    Status done = require_installable(app, offered.version);
    if (done) {
        done = update_enforcement::with_update_policy(app, offered.version, [&]() -> Status {
            auto replaced = archive->with_verified_bytes(
                [&](Bytes bytes) { return replace_application(app, offered, bytes); });
            if (!replaced) return base::fail(replaced.error());
            return *replaced;
        });
    }
    if (!done) {
        const auto reason = done.error() == "Move Wynd to Applications, open it there, and try again."
                                ? update_telemetry::Reason::not_in_applications
                                : update_telemetry::Reason::install_error;
        record_version_failure(app, update_telemetry::Stage::install, reason, offered.version, blocked);
    }
    return done;
}

}  // namespace wynd::updater
