// The update task started by the newer-store alert's "Update Wynd".
#include "updates/newer_store/update.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <wynd/build_settings.hpp>

#include "app/opener/opener.hpp"
#include "app/startup_alert/choose.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/install.hpp"
#include "updates/updater/reaching.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::newer_store {

namespace {

// Pauses between update checks that failed.
constexpr auto kCheckPause = std::chrono::seconds(1);
constexpr int kChecks = 3;

// Work for the main thread; a loop that has ended takes nothing, and that
// is ignored.
void post(const shell::AppHandle& app, std::function<void()> task) { (void)app.run_on_main_thread(std::move(task)); }

void open_download_page_and_quit(const shell::AppHandle& app) {
    if (auto opened = opener::open_url(app, WYND_DOWNLOAD_PAGE_URL); !opened)
        base::write_stderr("Wynd could not open its download page: " + opened.error() + "\n");
    macos::quit(app);
}

// No update can be had here: the launch panel goes, the download page opens
// and the application quits in order.
void fall_back(const shell::AppHandle& app) {
    post(app, [] { startup_alert::dismiss_launch_progress(); });
    open_download_page_and_quit(app);
}

}  // namespace

void start_update(const shell::AppHandle& app, Needed needed) {
    base::Executor::global().spawn_blocking([app, needed] { macos::update(app, needed); });
}

namespace macos {

void update(const shell::AppHandle& app, Needed needed, base::Clock& clock) {
    if (needed) {
        if (!updater::enabled(updater::environment_of(app))) return fall_back(app);
        const auto reaching = updater::channel_reaching(app, needed->first, needed->second);
        if (!reaching) return fall_back(app);
        if (!reaching->selected) {
            const Version version{reaching->version.major, reaching->version.minor, reaching->version.patch};
            if (!confirm_switch(app, switch_prompt(reaching->channel, version))) {
                // Declined: the alert comes back, brought to the front.
                post(app, [app] { (void)show(app); });
                return;
            }
            if (auto selected = updater::select_channel(app, reaching->channel); !selected) {
                base::write_stderr("Wynd could not switch update channel: " + selected.error() + "\n");
                post(app, [] { startup_alert::dismiss_launch_progress(); });
                return open_download_page_and_quit(app);
            }
            // The confirmation closed the panel; the update goes on under it.
            post(app, [] { startup_alert::show_update_progress(); });
        }
    }
    if (!update_in_place(app, clock)) fall_back(app);
}

bool confirm_switch(const shell::AppHandle& app, const Prompt& prompt) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    // A task the loop drops takes the promise with it: the wait below then
    // ends without an answer.
    auto posted = app.run_on_main_thread([answer, prompt] {
        startup_alert::dismiss_launch_progress();
        const auto chosen = startup_alert::choose(prompt.title, prompt.message, {prompt.confirm, prompt.cancel}, true);
        answer->set_value(chosen == 0);
    });
    if (!posted) return false;
    try {
        return answered.get();
    } catch (const std::exception&) {
        return false;
    }
}

bool update_in_place(const shell::AppHandle& app, base::Clock& clock) {
    if (!updater::enabled(updater::environment_of(app))) return false;
    auto checked = updater::check_release(app);
    for (int checks = 1; !checked.result && checks < kChecks; ++checks) {
        clock.sleep_for(kCheckPause);
        checked = updater::check_release(app);
    }
    if (!checked.result || !*checked.result) return false;
    const auto& offer = **checked.result;
    // Progress is shown by the launch panel, not by these messages.
    if (auto installed = updater::install_update(app, offer.version, [](const nlohmann::ordered_json&) {}); !installed) {
        base::write_stderr("Wynd could not install its update: " + installed.error() + "\n");
        return false;
    }
    return true;
}

}  // namespace macos

}  // namespace wynd::newer_store
