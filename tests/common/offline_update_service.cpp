// Linked into every test program: before any test runs, the updater's
// service origin is the refusing loopback address (see the header).

#include "common/offline_update_service.hpp"

#include <optional>
#include <string>

#include "updates/updater/updates.hpp"

namespace {

const bool offline = [] {
    wynd::updater::set_update_service_for_testing(std::string(wynd::testing::kOfflineUpdateService), std::nullopt);
    return true;
}();

}  // namespace
