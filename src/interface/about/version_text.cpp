#include "interface/about/version_text.hpp"

#include <cmath>
#include <optional>

namespace wynd::about {
namespace {

constexpr double WIDTH = 280;
constexpr double DOT = 16;

struct Parts {
    std::string core;
    std::string pre_release;
};

// major.minor.patch[-pre][+build]
Parts split_version(std::string_view version) {
    const auto build = version.find('+');
    if (build != std::string_view::npos) version = version.substr(0, build);
    const auto dash = version.find('-');
    if (dash == std::string_view::npos) return {std::string(version), {}};
    return {std::string(version.substr(0, dash)), std::string(version.substr(dash + 1))};
}

std::optional<std::string_view> channel_label(std::string_view channel) {
    if (channel == "beta") return "Beta";
    if (channel == "nightly") return "Nightly";
    if (channel == "dev") return "Development";
    return std::nullopt;
}

}  // namespace

std::string version_line(std::string_view version, std::string_view channel) {
    std::string line = "Version " + split_version(version).core;
    if (auto label = channel_label(channel)) line += " (" + std::string(*label) + ")";
    return line;
}

std::string version_info(std::string_view version, std::string_view channel) {
    const auto parts = split_version(version);
    std::string details;
    if (auto label = channel_label(channel)) details = *label;
    const auto stop = parts.pre_release.find('.');
    if (stop != std::string::npos && stop + 1 < parts.pre_release.size()) {
        if (!details.empty()) details += ", ";
        details += "build " + parts.pre_release.substr(stop + 1);
    }
    std::string info = "Wynd " + parts.core;
    if (!details.empty()) info += " (" + details + ")";
    return info;
}

double centred_x(double width) { return std::round((WIDTH - width) / 2); }

double link_row_x(double terms, double acknowledgements) {
    return std::round((WIDTH - terms - DOT - acknowledgements) / 2);
}

}  // namespace wynd::about
