#pragma once
// Downloads of the canvas pane: the user chooses the place in a save panel,
// the engine writes the file as "payload" into a hidden folder
// ".wynd-download-XXXXXX" made beside the chosen place, and the finished
// file is renamed over the chosen path, so a partly written download never
// shows under the chosen name. An alert tells the user when it cannot be
// saved. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/pane_views.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane::download {

inline constexpr std::string_view DEFAULT_NAME = "MARLO download";
inline constexpr std::string_view ALERT_TITLE = "MARLO download";
inline constexpr std::string_view ALERT_TEXT = "Wynd couldn\u2019t save the MARLO download.";
inline constexpr std::string_view FOLDER_PREFIX = ".wynd-download-";

// Where one download goes: the chosen path and the hidden folder beside it,
// which this destination owns: dropping it deletes the folder and what is in
// it (links are removed, never followed).
class Destination {
public:
    Destination(std::filesystem::path target, std::filesystem::path folder)
        : target_(std::move(target)), folder_(std::move(folder)) {}
    Destination(Destination&& other) noexcept;
    Destination& operator=(Destination&& other) noexcept;
    ~Destination();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path payload() const { return folder_ / "payload"; }

private:
    void drop();
    std::filesystem::path target_;
    std::filesystem::path folder_;
};

// The hidden folder in `parent`, made exclusively (mode 0700) under a fresh
// name; a name that exists is never reused.
Result<std::filesystem::path> make_folder(const std::filesystem::path& parent);

// The name offered in the save panel: the suggestion's last path component,
// DEFAULT_NAME when it has none ("", ".", "..", a trailing "/").
std::string offered_name(const std::string& suggestion);

// One download's delegate: kept alive by ACTIVE while the download runs.
class Download final : public platform::PaneDownloadDelegate {
public:
    explicit Download(shell::AppHandle app) : app_(std::move(app)) {}

    void choose(platform::PaneDownloadId download, const std::string& suggested_name,
                platform::PaneDestination answer) override;
    void finished(platform::PaneDownloadId download) override;
    void failed(platform::PaneDownloadId download, std::int64_t code) override;

    std::optional<Destination> destination;

private:
    shell::AppHandle app_;
};

// Downloads that run, by their id (main thread).
std::map<platform::PaneDownloadId, std::shared_ptr<Download>>& ACTIVE();

// A navigation of the pane became a download.
void start(const shell::AppHandle& app, platform::PaneDownloadId download);
// Shows the alert without waiting for it.
void failed(const shell::AppHandle& app);
// Drops every running download's record (the desktop shuts down).
void shutdown();

// For tests: where the 6 characters of the folder names come from (nothing
// restores the random source).
void set_name_source(std::function<std::string()> source);

}  // namespace wynd::marlo_pane::download
