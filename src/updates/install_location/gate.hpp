#pragma once
// The install-location gate: a copy running from a disk image or from a
// translocated path is not run in place. It opens an installed twin, points
// to a newer installed copy, or offers to move itself into Applications.
//
// The decisions live in `run_gate`, over the facts and file operations of the
// desktop (`Services`), so every branch can be exercised with real texts.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace wynd::install_location {

// What the gate needs to know and do. Each member is one service of the
// install-location support; `run_gate` calls them only where its tree does.
struct Services {
    // The running `.app` bundle, the third ancestor of the executable.
    std::function<std::optional<std::filesystem::path>()> running_bundle;
    // The path macOS launched a translocated copy from, else the path itself.
    std::function<std::filesystem::path(const std::filesystem::path&)> untranslocated;
    // The read-only disk-image volume holding a path (mount point under /Volumes).
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> disk_image_volume;
    // Where the installed copy of this bundle lives (or would live).
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> installed_copy;
    // The running code's designated requirement (its text) or the error.
    std::function<Result<std::string>()> designated_requirement;
    // Whether a running application's bundle is at this path.
    std::function<bool(const std::filesystem::path&)> running_at;
    // Whether the installed copy is a newer version than this bundle.
    std::function<bool(const std::filesystem::path& self, const std::filesystem::path& installed)> newer_installed;
    // Whether anything (even a broken symbolic link) exists at the path.
    std::function<bool(const std::filesystem::path&)> exists_no_follow;
    // Whether this user may write to the Applications folder.
    std::function<bool()> applications_writable;
    // Runs `/usr/bin/open <installed> --args --relaunch-activate`; true when it
    // started and exited with status 0.
    std::function<bool(const std::filesystem::path&)> open_installed;
    // Runs `/usr/bin/open -R <path>`.
    std::function<void(const std::filesystem::path&)> reveal;
    // Reveals this copy and opens the Applications folder.
    std::function<void(const std::filesystem::path&)> show_manual_install;
    // Copies the bundle into Applications and checks it; the installed path.
    std::function<Result<std::filesystem::path>(const std::filesystem::path& bundle, const std::string& name,
                                                const std::string& requirement)>
        copy_to_applications;
    // Starts the detached script that finishes the move after this process.
    std::function<Status(const std::optional<std::filesystem::path>& volume, const std::string& name,
                         const std::filesystem::path& installed)>
        start_relaunch_script;
};

// True when the path lies under a volume root (`/Volumes`, `/media/<user>`,
// `/run/media/<user>`) or has a component `AppTranslocation`.
bool requires_installation(const std::filesystem::path& bundle);
// The same over the given volume roots.
bool requires_installation(const std::filesystem::path& bundle, const std::vector<std::filesystem::path>& roots);

// Runs the gate; true lets start-up go on. Main thread (it shows alerts).
bool run_gate(const Services& services);

}  // namespace wynd::install_location
