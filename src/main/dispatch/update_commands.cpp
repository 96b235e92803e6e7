#include "main/dispatch/update_commands.hpp"

#include "app/opener/opener.hpp"
#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "updates/install_location/macos.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/download.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/install.hpp"

namespace wynd::dispatch {
namespace {

void read_update_state(Call& call) { call.ok(update_enforcement::snapshot(call.app()).to_json()); }

Result<nlohmann::ordered_json> channel_reply(Result<updater::ChannelState> state) {
    if (!state) return std::unexpected(state.error());
    return state->to_json();
}

void read_update_channel(Call& call) { call.answer(channel_reply(updater::read_channel(call.app()))); }

void select_update_channel(Call& call) {
    auto channel = call.arg<std::string>("channel");
    if (!channel) return call.fail(channel.error());
    call.answer(channel_reply(updater::select_channel(call.app(), *channel)));
}

// Both run on the blocking pool: a check waits for the one before it, and a
// download for the download before it.
void check_update(Call& call) {
    auto answer = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        auto checked = updater::check_update(answer->app());
        if (!checked) return answer->fail(std::move(checked.error()));
        answer->ok(*checked ? updater::offer_json(**checked) : Json(nullptr));
    });
}

void download_update(Call& call) {
    auto args = call.args(arg<std::string>("version"), dispatch::channel("onProgress"));
    if (!args) return call.fail(args.error());
    auto& [version, channel] = *args;
    auto answer = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, version = std::move(version), channel = std::move(channel)] {
        const auto& app = answer->app();
        const auto* updates = app.try_state<updater::Updates>();
        if (!updates) return answer->fail("Cannot read update state.");
        const auto generation = updates->generation();
        // A page that went away misses the events; the download goes on.
        auto done = updater::download_for_candidate(
            app, version, [&channel](const nlohmann::ordered_json& event) { (void)channel.send(event); });
        if (!done) {
            if (app.try_state<update_enforcement::Enforcement>())
                updates->while_feed_selected(generation,
                                             [&](updater::UpdateState&) { update_enforcement::failure(app, done.error()); });
            return answer->fail(std::move(done.error()));
        }
        answer->ok();
    });
}

// Runs on the blocking pool: the installation stops the runtime and waits
// for it.
void install_update(Call& call) {
    auto args = call.args(arg<std::string>("version"), dispatch::channel("onProgress"));
    if (!args) return call.fail(args.error());
    auto& [version, channel] = *args;
    auto answer = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, version = std::move(version), channel = std::move(channel)] {
        auto installed = updater::install_update(
            answer->app(), version, [&channel](const nlohmann::ordered_json& event) { (void)channel.send(event); });
        if (!installed) return answer->fail(std::move(installed.error()));
        answer->ok();
    });
}

void read_install_location(Call& call) {
    const auto location = install_location::read_install_location();
    call.ok(location ? location->to_json() : Json(nullptr));
}

// The recovery window's retry: one combined check and download that the
// user asked for.
void retry_required_update(Call& call) {
    auto answer = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        answer->answer(update_enforcement::check_and_download(answer->app(), update_enforcement::Trigger::requested));
    });
}

// The running channel's installer download, in the default browser.
void open_update_installer(Call& call) {
    const auto environment = updater::environment_of(call.app());
    auto url = updater::installer_url(*environment.registry, environment.build_channel);
    if (!url) return call.fail("Wynd has no manual installer for this channel.");
    auto answer = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, url = std::move(*url)] {
        auto opened = opener::open_url(answer->app(), url);
        if (!opened) return answer->fail(std::move(opened.error()));
        if (!*opened) return answer->fail("Could not open the manual installer download.");
        answer->ok();
    });
}

}  // namespace

std::vector<Command> update_commands() {
    return {
        {"read_update_state", Thread::main, read_update_state},
        {"read_update_channel", Thread::main, read_update_channel},
        {"select_update_channel", Thread::main, select_update_channel},
        {"check_update", Thread::async, check_update},
        {"download_update", Thread::async, download_update},
        {"install_update", Thread::async, install_update},
        {"read_install_location", Thread::main, read_install_location},
        {"retry_required_update", Thread::async, retry_required_update},
        {"open_update_installer", Thread::async, open_update_installer},
    };
}

}  // namespace wynd::dispatch
