#pragma once
// Installing an offered update.
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// Receives the download progress of an installation that downloads its
// archive itself.
using DownloadProgress = std::function<void(const nlohmann::ordered_json& event)>;

// Installs the offered update `version`: hides the windows, stops the
// runtime, replaces the application bundle and relaunches. Downloading,
// verifying and replacing the bundle are not built yet, so every attempt
// fails with "Wynd cannot install updates in this build yet." and callers
// take their path for an installation that did not happen.
Status install_update(const shell::AppHandle& app, std::string_view version, DownloadProgress progress);

}  // namespace wynd::updater
