#include "context/gdpr_region/gdpr_region.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace wynd::gdpr_region {
namespace {

struct Row {
    std::string_view region;
    std::initializer_list<std::string_view> zones;
};

const std::array<Row, 39>& table() {
    static const std::array<Row, 39> rows{{
        {"AT", {"Europe/Vienna"}},
        {"AX", {"Europe/Mariehamn"}},
        {"BE", {"Europe/Brussels"}},
        {"BG", {"Europe/Sofia"}},
        {"CH", {"Europe/Zurich"}},
        {"CY", {"Asia/Nicosia", "Asia/Famagusta", "Europe/Nicosia"}},
        {"CZ", {"Europe/Prague"}},
        {"DE", {"Europe/Berlin", "Europe/Busingen"}},
        {"DK", {"Europe/Copenhagen"}},
        {"EE", {"Europe/Tallinn"}},
        {"ES", {"Europe/Madrid", "Africa/Ceuta", "Atlantic/Canary"}},
        {"FI", {"Europe/Helsinki"}},
        {"FR", {"Europe/Paris"}},
        {"GB", {"Europe/London", "Europe/Belfast", "GB", "GB-Eire"}},
        {"GF", {"America/Cayenne"}},
        {"GP", {"America/Guadeloupe"}},
        {"GR", {"Europe/Athens"}},
        {"HR", {"Europe/Zagreb"}},
        {"HU", {"Europe/Budapest"}},
        {"IE", {"Europe/Dublin", "Eire"}},
        {"IS", {"Atlantic/Reykjavik", "Iceland"}},
        {"IT", {"Europe/Rome"}},
        {"LI", {"Europe/Vaduz"}},
        {"LT", {"Europe/Vilnius"}},
        {"LU", {"Europe/Luxembourg"}},
        {"LV", {"Europe/Riga"}},
        {"MF", {"America/Marigot"}},
        {"MQ", {"America/Martinique"}},
        {"MT", {"Europe/Malta"}},
        {"NL", {"Europe/Amsterdam"}},
        {"NO", {"Europe/Oslo"}},
        {"PL", {"Europe/Warsaw", "Poland"}},
        {"PT", {"Europe/Lisbon", "Atlantic/Madeira", "Atlantic/Azores", "Portugal"}},
        {"RE", {"Indian/Reunion"}},
        {"RO", {"Europe/Bucharest"}},
        {"SE", {"Europe/Stockholm"}},
        {"SI", {"Europe/Ljubljana"}},
        {"SK", {"Europe/Bratislava"}},
        {"YT", {"Indian/Mayotte"}},
    }};
    return rows;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// "…/zoneinfo/Europe/Paris" -> "Europe/Paris"; other text unchanged.
std::string zone_name_of(std::string_view path) {
    constexpr std::string_view marker = "zoneinfo/";
    if (auto at = path.rfind(marker); at != std::string_view::npos) {
        std::string_view rest = path.substr(at + marker.size());
        // Debian also ships "posix/" and "right/" variants of every zone.
        for (std::string_view prefix : {"posix/", "right/"}) {
            if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
        }
        return std::string(rest);
    }
    return std::string(path);
}

}  // namespace

bool matches(const std::optional<std::string>& region, std::string_view zone) {
    for (const Row& row : table()) {
        if (region && *region == row.region) return true;
        for (std::string_view listed : row.zones) {
            if (zone == listed) return true;
        }
    }
    return false;
}

std::optional<std::string> territory_of(std::string_view locale) {
    const auto underscore = locale.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    std::string_view rest = locale.substr(underscore + 1);
    rest = rest.substr(0, rest.find_first_of(".@"));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::optional<std::string> current_region() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env(name)) return territory_of(*value);
    }
    return std::nullopt;
}

std::string current_zone() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr) {
        std::string_view value = tz;
        if (value.starts_with(':')) value.remove_prefix(1);
        // An empty TZ means UTC to the C library.
        if (value.empty()) return "UTC";
        return zone_name_of(value);
    }
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (error) return {};
    return zone_name_of(target.string());
}

bool current() { return matches(current_region(), current_zone()); }

}  // namespace wynd::gdpr_region
