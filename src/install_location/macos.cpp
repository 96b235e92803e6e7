#include "install_location/macos.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "base/executable.hpp"
#include "channel_startup/running_copies.hpp"
#include "relaunch/bundle_executable.hpp"

namespace wynd::install_location::macos {

std::optional<std::filesystem::path> running_bundle() {
    const auto& exe = base::executable_path();
    if (!exe) return std::nullopt;
    const auto bundle = exe->parent_path().parent_path().parent_path();
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

std::optional<std::string> bundle_info(const std::filesystem::path& bundle, const std::string& key) {
    return relaunch::info_string(bundle, key);
}

namespace {

std::filesystem::path applications_folder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::filesystem::path(home) / "Applications" : std::filesystem::path("/Applications");
}

}  // namespace

Services services() {
    Services s;
    s.running_bundle = running_bundle;
    s.untranslocated = [](const std::filesystem::path& path) { return path; };
    s.disk_image_volume = [](const std::filesystem::path&) -> std::optional<std::filesystem::path> { return std::nullopt; };
    s.installed_copy = [](const std::filesystem::path& bundle) -> std::optional<std::filesystem::path> {
        if (bundle.filename().empty()) return std::nullopt;
        return applications_folder() / bundle.filename();
    };
    s.designated_requirement = []() -> Result<std::string> { return std::string("identifier"); };
    s.running_at = [](const std::filesystem::path& installed) {
        const auto identifier = bundle_info(installed, "CFBundleIdentifier");
        if (!identifier) return false;
        auto copies = channel_startup::proc_running_copies()->with_identifier(*identifier);
        for (const auto& copy : copies) {
            if (std::filesystem::path(copy.bundle_path()) == installed) return true;
        }
        return false;
    };
    s.newer_installed = [](const std::filesystem::path&, const std::filesystem::path&) { return false; };
    s.exists_no_follow = [](const std::filesystem::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    };
    s.applications_writable = [] {
        std::error_code error;
        std::filesystem::create_directories(applications_folder(), error);
        return ::access(applications_folder().c_str(), W_OK) == 0;
    };
    s.open_installed = [](const std::filesystem::path&) { return false; };
    s.reveal = [](const std::filesystem::path&) {};
    s.show_manual_install = [](const std::filesystem::path&) {};
    s.copy_to_applications = [](const std::filesystem::path&, const std::string&,
                                const std::string&) -> Result<std::filesystem::path> {
        return base::fail("Copying to Applications failed: this desktop cannot copy applications yet");
    };
    s.start_relaunch_script = [](const std::optional<std::filesystem::path>&, const std::string&,
                                 const std::filesystem::path&) -> Status {
        return base::fail("the relaunch helper is not available on this desktop");
    };
    return s;
}

bool install() { return run_gate(services()); }

}  // namespace wynd::install_location::macos
