#include "app/relaunch/bundle_executable.hpp"

#include <cstdio>
#include <cstdlib>
#include <plist/plist.h>

namespace wynd::relaunch {

namespace {

constexpr std::size_t kInfoLimit = 1u << 20;

}  // namespace

std::optional<std::string> info_string(const std::filesystem::path& bundle, const std::string& key) {
    const auto path = (bundle / "Contents" / "Info.plist").string();
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > kInfoLimit) break;
    }
    std::fclose(file);
    if (bytes.empty() || bytes.size() > kInfoLimit) return std::nullopt;
    plist_t root = nullptr;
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

std::optional<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle) {
    const auto name = info_string(bundle, "CFBundleExecutable");
    if (!name || name->empty() || *name == "." || *name == "..") return std::nullopt;
    if (name->find('/') != std::string::npos) return std::nullopt;
    return bundle / "Contents" / "MacOS" / *name;
}

}  // namespace wynd::relaunch
