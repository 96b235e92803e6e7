#pragma once
// The install-location gate with this desktop's facts and file operations.
// The Applications folder is `~/Applications` (`/Applications` without a
// home folder). A bundle needs installation when it runs from a volume root
// (`/Volumes`, `/media/<user>`, `/run/media/<user>`) or a translocated path;
// a read-only file system mounted under one of those roots is the volume
// that is ejected after the move. The copy is checked against a manifest of
// the running bundle (every entry's path, type, mode, size, SHA-256 and link
// target) in place of a code signature.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/process.hpp"
#include "updates/install_location/gate.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::install_location {

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// Where the application runs, for pages.
struct InstallLocation {
    std::string path;
    bool in_applications = false;
    // {"path":…,"inApplications":…}
    nlohmann::ordered_json to_json() const;
};

// The running bundle (translocation undone) and whether it lies under
// `/Applications` or `$HOME/Applications`; none outside a bundle.
std::optional<InstallLocation> read_install_location();
// The same for a given bundle and home folder.
InstallLocation install_location_of(const std::filesystem::path& bundle, const char* home);

}  // namespace wynd::install_location

namespace wynd::install_location::macos {

// The running `.app` bundle: the third ancestor of the executable.
std::optional<std::filesystem::path> running_bundle();

// Linux has no translocation: the path itself.
std::filesystem::path untranslocated(const std::filesystem::path& path);

// A key of the bundle's Contents/Info.plist when it is a text.
std::optional<std::string> bundle_info(const std::filesystem::path& bundle, const std::string& key);

// `~/Applications`, or `/Applications` when HOME is not set.
std::filesystem::path applications_folder();

// The destination of `bundle` in the Applications folder: the same name,
// unless that copy has another bundle identifier and a registry channel's
// (then a retired channel's) `<name>.app` has this one. None without a
// file name.
std::optional<std::filesystem::path> installed_copy(const std::filesystem::path& bundle);
std::optional<std::filesystem::path> installed_copy(const std::filesystem::path& bundle,
                                                    const std::filesystem::path& applications,
                                                    const nlohmann::ordered_json& registry);

// Whether `installed` holds a newer version of the same channel (the first
// pre-release identifier, or "stable") than `running`.
bool newer_installed(const std::filesystem::path& running, const std::filesystem::path& installed);

// The mount point of the read-only file system holding `path` when it lies
// under a volume root; none otherwise. `mountinfo` is the text of
// /proc/self/mountinfo.
std::optional<std::filesystem::path> disk_image_volume(const std::filesystem::path& path);
std::optional<std::filesystem::path> volume_of(const std::filesystem::path& path, std::string_view mountinfo,
                                               bool read_only);

// The manifest of a bundle (sorted entries, links not followed); "Code
// signing check failed (<-errno>)." when it cannot be read.
Result<std::string> bundle_manifest(const std::filesystem::path& bundle);

// The destination's state before the copy: absent, or its device and inode.
struct DestinationState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
};
Result<DestinationState> destination_state(const std::filesystem::path& destination);

// Puts the checked copy at `staging` in place of `destination`, refusing
// with "The copy in Applications changed during installation." when the
// destination is no longer as `recorded` said, or now newer.
Status commit(const std::filesystem::path& staging, const std::filesystem::path& destination,
              const DestinationState& recorded);

// The copy-verify-commit sequence into `applications` (the staging folder
// `.<file name>.<pid>` inside it); the destination.
Result<std::filesystem::path> admit(const std::filesystem::path& bundle, const std::string& requirement);
Result<std::filesystem::path> admit(const std::filesystem::path& bundle, const std::string& requirement,
                                    const std::filesystem::path& applications, const nlohmann::ordered_json& registry);

// The install script run by /bin/sh -c with $0 "sh", $1 pid, $2 the
// destination, $3 the volume or "", $4 the application name, $5
// "--relaunch-activate", $6 the opener, $7 the alert tool. It waits at most
// 60 s (300 polls of 0.2 s) for pid to end ("Wynd could not finish the move
// to Applications: …" on standard error and status 1 after that), opens the
// destination; when that fails it shows the alert, opens the folder holding
// the copy and exits 1, leaving the volume mounted; otherwise it tries
// three times, 2 s apart, to unmount the volume (never forced).
extern const std::string_view INSTALL_SCRIPT;

inline constexpr std::string_view kInstallScriptPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// The install command, unspawned: standard input and output on the null
// device, standard error inherited, PATH set to `path_variable`.
base::SpawnOptions build_install_command(std::uint32_t pid, const std::filesystem::path& destination,
                                         const std::optional<std::filesystem::path>& volume, const std::string& name,
                                         const std::filesystem::path& opener, const std::filesystem::path& alert,
                                         std::string_view path_variable = kInstallScriptPath);

// The gate with this desktop's services.
Services services(const shell::AppHandle& app);

// Runs the gate; true lets start-up go on.
bool install(const shell::AppHandle& app);

}  // namespace wynd::install_location::macos
