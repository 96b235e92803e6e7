#include "install_location/macos.hpp"

#include <cstdlib>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel_startup/running_copies.hpp"

namespace wynd::install_location::macos {

std::optional<std::filesystem::path> running_bundle() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const auto bundle = exe.parent_path().parent_path().parent_path();
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

std::optional<std::string> bundle_info(const std::filesystem::path& bundle, const std::string& key) {
    plist_t root = nullptr;
    const auto path = (bundle / "Contents" / "Info.plist").string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    if (bytes.empty() || bytes.size() > (1u << 20)) return std::nullopt;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) return std::nullopt;
    std::optional<std::string> value;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_t node = plist_dict_get_item(root, key.c_str());
        if (node != nullptr && plist_get_node_type(node) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            if (text != nullptr) {
                value = std::string(text);
                std::free(text);
            }
        }
    }
    plist_free(root);
    return value;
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
