#include "context/board_text_assets/board_text_assets.hpp"

#include <fstream>
#include <iterator>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "shell/app.hpp"

namespace wynd::board_text_assets {

Result<Manifest> read_manifest(std::string_view text) {
    auto value = base::json::parse_value(text);
    if (!value) return base::fail(value.error());
    if (!value->is_object()) return base::fail("The manifest is not a JSON object.");
    Manifest manifest;
    for (const auto& [key, path] : value->items()) {
        if (!path.is_string()) return base::fail("The member \"" + key + "\" is not a string.");
        manifest[key] = path.get<std::string>();
    }
    return manifest;
}

std::string type_by_extension(const std::filesystem::path& path) {
    static const std::map<std::string, std::string, std::less<>> types = {
        {".woff", "font/woff"},   {".woff2", "font/woff2"},       {".ttf", "font/ttf"},
        {".otf", "font/otf"},     {".wasm", "application/wasm"},  {".json", "application/json"},
        {".js", "text/javascript"}, {".css", "text/css"},         {".txt", "text/plain"},
    };
    auto found = types.find(base::ascii_lower(path.extension().string()));
    if (found != types.end()) return found->second;
    // A file without a known extension (the fonts' LICENSE) is text.
    return path.extension().empty() ? "text/plain" : "application/octet-stream";
}

BoardTextAssets::~BoardTextAssets() { delete folder_.load(std::memory_order_acquire); }

void BoardTextAssets::setup(const shell::AppHandle& app) {
    if (inner_) inner_->setup(app);
    auto resources = app.folder(shell::Folder::resources);
    if (resources) (void)set_board_folder(*resources / "runtime" / "board-text");
}

bool BoardTextAssets::set_board_folder(std::filesystem::path folder) {
    auto* made = new std::filesystem::path(std::move(folder));
    const std::filesystem::path* unset = nullptr;
    if (folder_.compare_exchange_strong(unset, made, std::memory_order_release, std::memory_order_acquire)) return true;
    delete made;
    return false;
}

std::optional<std::string> BoardTextAssets::read(const std::string& relative) const {
    const auto* folder = folder_.load(std::memory_order_acquire);
    if (folder == nullptr) return std::nullopt;
    std::ifstream in(*folder / relative, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<shell::Asset> BoardTextAssets::from_disk(std::string_view key, const std::string& relative) const {
    auto bytes = read(relative);
    if (!bytes) return std::nullopt;
    std::string type;
    if (inner_) {
        if (auto embedded = inner_->get(key)) type = std::move(embedded->mime_type);
    }
    if (type.empty()) type = type_by_extension(relative);
    return shell::Asset{std::move(type), std::move(*bytes), {}};
}

std::optional<shell::Asset> BoardTextAssets::get(std::string_view key) const {
    if (auto listed = manifest_.find(std::string(key)); listed != manifest_.end()) {
        if (auto served = from_disk(key, listed->second)) return served;
    }
    return inner_ ? inner_->get(key) : std::nullopt;
}

std::vector<std::pair<std::string, shell::Asset>> BoardTextAssets::iter() const {
    auto out = inner_ ? inner_->iter() : std::vector<std::pair<std::string, shell::Asset>>{};
    for (const auto& [key, relative] : manifest_) {
        if (auto served = from_disk(key, relative)) out.emplace_back(key, std::move(*served));
    }
    return out;
}

std::vector<std::string> BoardTextAssets::csp_hashes(std::string_view key) const {
    return inner_ ? inner_->csp_hashes(key) : std::vector<std::string>{};
}

}  // namespace wynd::board_text_assets
