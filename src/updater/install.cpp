#include "updater/install.hpp"

namespace wynd::updater {

Status install_update(const shell::AppHandle&, std::string_view, DownloadProgress) {
    return base::fail("Wynd cannot install updates in this build yet.");
}

}  // namespace wynd::updater
