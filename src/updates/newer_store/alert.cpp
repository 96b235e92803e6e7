#include "updates/newer_store/alert.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/opener/opener.hpp"
#include "app/relaunch/restart.hpp"
#include "app/startup_alert/choose.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "context/release_channel/channels.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/newer_store/history_copy.hpp"
#include "updates/newer_store/other_copy.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/newer_store/texts.hpp"
#include "updates/newer_store/update.hpp"

namespace wynd::newer_store {

namespace {

// The channel label of the headline; `stable` names only the version, and
// a channel this build does not know has no usable label.
std::optional<std::string> headline_label(std::string_view channel) {
    if (channel == "dev") return "Development";
    if (channel == "beta") return "Beta";
    if (channel == "nightly") return "Nightly";
    if (channel == "stable") return "";
    return std::nullopt;
}

// "Beta 1.4.0", or "1.4.0" for stable; none when the headline is generic.
std::optional<std::string> saved_by_name(const Refusal& refusal) {
    if (!refusal.saved_by) return std::nullopt;
    auto version = version_numbers(refusal.saved_by->version);
    auto label = headline_label(refusal.saved_by->channel);
    if (!version || !label) return std::nullopt;
    std::string numbers = std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                          std::to_string(version->patch);
    return label->empty() ? numbers : *label + " " + numbers;
}

}  // namespace

std::vector<std::string> AlertPlan::titles() const {
    std::vector<std::string> out;
    for (const auto& [title, choice] : buttons) out.push_back(title);
    return out;
}

Choice AlertPlan::choice_at(std::size_t index) const {
    return index < buttons.size() ? buttons[index].second : Choice{Choice::Kind::quit, {}};
}

AlertPlan compose(const Refusal& refusal, const std::optional<std::filesystem::path>& other_copy,
                  bool development_build) {
    AlertPlan plan;
    auto name = saved_by_name(refusal);
    std::string headline = name ? "Your projects were last opened in a newer Wynd (" + *name + ")."
                                : "Your projects were last opened in a newer version of Wynd.";
    auto need = needed_line(refusal.needs);
    std::string need_text = need ? "Needs Wynd " + std::to_string(need->first) + "." + std::to_string(need->second) +
                                       " or later."
                                 : "Update to keep working.";
    plan.detail = headline + " " + need_text + " Nothing has been changed.";

    using Kind = Choice::Kind;
    plan.buttons.push_back({"Update Wynd", {Kind::update, {}}});
    if (other_copy && name) {
        // Stable names the saving version; the other channels their label.
        auto label = headline_label(refusal.saved_by->channel);
        std::string shown = label->empty() ? *name : *label;
        plan.buttons.push_back({"Open Wynd " + shown, {Kind::open_other_copy, *other_copy}});
    }
    plan.buttons.push_back({"Show files", {Kind::show_files, {}}});
    if (development_build && refusal.history) plan.buttons.push_back({"Try opening anyway", {Kind::try_opening_anyway, {}}});
    plan.buttons.push_back({"Quit", {Kind::quit, {}}});
    return plan;
}

std::optional<std::filesystem::path> folder_to_show(const std::optional<std::string>& files) {
    // A relative `files` would be read against this process's working
    // folder, which is not where the runtime keeps the projects.
    if (files && files->starts_with('/')) {
        std::error_code error;
        auto folder = std::filesystem::canonical(*files, error);
        bool bundle = folder.filename().string().ends_with(".app");
        if (!error && !bundle && std::filesystem::is_directory(folder, error)) return folder;
    }
    // A relative HOME names no folder the desktop could be handed.
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    return std::filesystem::path(home);
}

std::string file_url(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

namespace macos {

void quit(const shell::AppHandle& app) { request_quit(app); }

bool show(const shell::AppHandle& app) {
    auto refusal = refused();
    if (!refusal || COPY.load()) return false;
    startup_alert::dismiss_launch_progress();
    // Whatever was deferred during the boot stays undone: the alert is all
    // the user sees.
    if (auto* desktop = desktop_of(app)) (void)desktop->finish_boot();

    const auto plan = compose(*refusal, other_copy(*refusal), !release_channel::lists_build_channel());
    const auto titles = plan.titles();
    bool bring_forward = true;
    for (;;) {
        auto choice = plan.choice_at(startup_alert::choose(ALERT_TITLE, plan.detail, titles, bring_forward));
        switch (choice.kind) {
            case Choice::Kind::update:
                startup_alert::show_update_progress();
                start_update(app, needed_line(refusal->needs));
                return true;
            case Choice::Kind::open_other_copy:
                if (relaunch::switch_to(app, choice.bundle)) return true;
                (void)opener::open(app, choice.bundle.string());
                quit(app);
                return true;
            case Choice::Kind::show_files:
                if (auto folder = folder_to_show(refusal->files)) {
                    if (auto opened = opener::open(app, folder->string()); !opened)
                        std::fprintf(stderr, "Wynd could not show the projects folder: %s\n", opened.error().c_str());
                }
                bring_forward = false;
                continue;
            case Choice::Kind::try_opening_anyway: {
                bring_forward = true;
                if (!refusal->history) continue;
                COPY.store(true);
                auto opened = open_history_copy(app, *refusal->history);
                if (opened) return true;
                COPY.store(false);
                std::fprintf(stderr, "Wynd could not open a copy of its history: %s\n", opened.error().c_str());
                continue;
            }
            case Choice::Kind::quit:
                quit(app);
                return true;
        }
    }
}

}  // namespace macos

}  // namespace wynd::newer_store
