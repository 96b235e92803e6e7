#include "context/dev_origin.hpp"

#include <mutex>

#include <wynd/build_settings.hpp>

namespace wynd {
namespace {

std::mutex origin_mutex;
std::optional<std::string> recorded;

}  // namespace

std::optional<std::string> dev_origin() {
    std::lock_guard lock(origin_mutex);
    return recorded;
}

void set_dev_origin(std::optional<std::string> origin) {
    std::lock_guard lock(origin_mutex);
    if (origin && origin->empty()) origin.reset();
    recorded = std::move(origin);
}

std::optional<std::string> built_dev_origin() {
    constexpr std::string_view setting = WYND_DEV_ORIGIN;
    if (setting.empty()) return std::nullopt;
    return std::string(setting);
}

}  // namespace wynd
