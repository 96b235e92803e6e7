#include "canvas/marlo_pane/download/download.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/random.hpp"

namespace wynd::marlo_pane::download {
namespace {

std::mutex& source_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::function<std::string()>& name_source() {
    static auto* source = new std::function<std::string()>();
    return *source;
}

std::string random_name() {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    // 62 × 4 = 248: bytes at or above it are drawn again, so every letter is as likely.
    while (name.size() < 6) {
        for (unsigned char byte : base::random_bytes(12)) {
            if (byte < 248 && name.size() < 6) name += alphabet[byte % alphabet.size()];
        }
    }
    return name;
}

void alert_failure(const shell::AppHandle& app);

std::string fresh_name() {
    std::lock_guard lock(source_mutex());
    return name_source() ? name_source()() : random_name();
}

}  // namespace

Destination::Destination(Destination&& other) noexcept
    : target_(std::move(other.target_)), folder_(std::move(other.folder_)) {
    other.folder_.clear();
}

Destination& Destination::operator=(Destination&& other) noexcept {
    if (this != &other) {
        drop();
        target_ = std::move(other.target_);
        folder_ = std::move(other.folder_);
        other.folder_.clear();
    }
    return *this;
}

Destination::~Destination() { drop(); }

void Destination::drop() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

Result<std::filesystem::path> make_folder(const std::filesystem::path& parent) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        auto folder = parent / (std::string(FOLDER_PREFIX) + fresh_name());
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) return base::fail("The download folder cannot be made.");
    }
    return base::fail("The download folder cannot be made.");
}

std::string offered_name(const std::string& suggestion) {
    auto name = std::filesystem::path(suggestion).filename().string();
    if (name.empty() || name == "." || name == "..") return std::string(DEFAULT_NAME);
    return name;
}

std::map<platform::PaneDownloadId, std::shared_ptr<Download>>& ACTIVE() {
    // Never destroyed: emptied when the desktop shuts down.
    static auto* active = new std::map<platform::PaneDownloadId, std::shared_ptr<Download>>();
    return *active;
}

void start(const shell::AppHandle& app, platform::PaneDownloadId download) {
    auto delegate = std::make_shared<Download>(app);
    app.facilities().pane_views.set_download_delegate(download, delegate);
    ACTIVE()[download] = std::move(delegate);
}

void failed(const shell::AppHandle& app) { alert_failure(app); }

namespace {

void alert_failure(const shell::AppHandle& app) {
    shell::MessageDialogRequest request{std::string(ALERT_TITLE), std::string(ALERT_TEXT), true};
    (void)app.run_on_main_thread(
        [app, request] { (void)app.backend().dialog_system().show_message_dialog(request, [] {}); });
}

}  // namespace

void shutdown() { ACTIVE().clear(); }

void set_name_source(std::function<std::string()> source) {
    std::lock_guard lock(source_mutex());
    name_source() = std::move(source);
}

void Download::choose(platform::PaneDownloadId download, const std::string& suggested_name,
                      platform::PaneDestination answer) {
    shell::SavePanelRequest request;
    request.name = offered_name(suggested_name);
    auto app = app_;
    auto done = [app, download, answer](shell::SavePanelAnswer chosen) {
        if (!chosen) {
            ACTIVE().erase(download);
            answer(std::nullopt);
            return;
        }
        auto found = ACTIVE().find(download);
        if (found == ACTIVE().end()) {
            answer(std::nullopt);
            return;
        }
        const std::filesystem::path target(*chosen);
        Result<std::filesystem::path> folder = base::fail("The chosen place has no folder.");
        if (!target.empty() && target.has_parent_path() && target.has_filename())
            folder = make_folder(target.parent_path());
        if (!folder) {
            alert_failure(app);
            ACTIVE().erase(download);
            answer(std::nullopt);
            return;
        }
        found->second->destination.emplace(target, *folder);
        answer(found->second->destination->payload().string());
    };
    if (!app_.backend().dialog_system().show_save_panel(request, done)) {
        ACTIVE().erase(download);
        answer(std::nullopt);
    }
}

void Download::finished(platform::PaneDownloadId id) {
    auto found = ACTIVE().find(id);
    auto self = found != ACTIVE().end() ? found->second : nullptr;  // keeps this alive past the erase
    if (destination) {
        Destination taken = std::move(*destination);
        destination.reset();
        if (std::rename(taken.payload().c_str(), taken.target().c_str()) != 0) alert_failure(app_);
    }
    ACTIVE().erase(id);
}

void Download::failed(platform::PaneDownloadId id, std::int64_t code) {
    auto found = ACTIVE().find(id);
    auto self = found != ACTIVE().end() ? found->second : nullptr;
    destination.reset();
    if (code != platform::PANE_LOAD_CANCELLED) alert_failure(app_);
    ACTIVE().erase(id);
}

}  // namespace wynd::marlo_pane::download
