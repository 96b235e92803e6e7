#include "permissions/permission_telemetry/main_bundle.hpp"

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/channel_startup/running_copies.hpp"
#include "base/executable.hpp"

namespace wynd::permission_telemetry {
namespace {

std::mutex bundle_mutex;
std::optional<MainBundle> bundle_override;

MainBundle read_main_bundle() {
    MainBundle bundle;
    auto executable = executable_path();
    if (!executable) return bundle;
    bundle.path = channel_startup::bundle_of_executable(*executable);
    if (bundle.path) bundle.identifier = channel_startup::bundle_identifier_of(*bundle.path);
    return bundle;
}

}  // namespace

std::optional<std::string> executable_path() {
    const auto& path = base::executable_path();
    if (!path) return std::nullopt;
    // The JSON writer's replacement turns invalid UTF-8 into U+FFFD.
    auto text = nlohmann::json(path->string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(text).get<std::string>();
}

MainBundle main_bundle() {
    static const MainBundle REAL = read_main_bundle();
    std::lock_guard lock(bundle_mutex);
    return bundle_override ? *bundle_override : REAL;
}

void set_main_bundle(std::optional<MainBundle> bundle) {
    std::lock_guard lock(bundle_mutex);
    bundle_override = std::move(bundle);
}

}  // namespace wynd::permission_telemetry
