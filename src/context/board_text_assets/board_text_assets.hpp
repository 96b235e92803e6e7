#pragma once
// The asset provider that serves the Board's text resources from disk.
//
// It holds the previous provider (the embedded table), the manifest (asset
// key -> file path relative to the board folder, sorted by key) and the
// board folder, set at most once by `setup`: Contents/Resources joined with
// runtime/board-text. Until then, and for every key the manifest does not
// list or whose file cannot be read, the previous provider answers. Files
// are read anew on every request and served as stored, typed as the
// embedded copy of the key, else by their extension.
//
// `get`, `iter` and `csp_hashes` are safe from any thread: they read the
// immutable manifest and the set-once folder (release/acquire), and files.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "shell/assets.hpp"

namespace wynd::board_text_assets {

using Manifest = std::map<std::string, std::string>;

// The manifest's text as a JSON object of strings, only white space after
// it, the later of two equal keys kept; else the reader's sentence.
Result<Manifest> read_manifest(std::string_view text);

// The media type of a disk file without an embedded copy, by extension.
std::string type_by_extension(const std::filesystem::path& path);

class BoardTextAssets final : public shell::AssetLookup {
public:
    BoardTextAssets(std::shared_ptr<shell::AssetLookup> inner, Manifest manifest)
        : inner_(std::move(inner)), manifest_(std::move(manifest)) {}
    ~BoardTextAssets() override;

    // Sets the inner provider up, then fixes the board folder from the
    // shell's resources folder (when there is one and none is set yet).
    void setup(const shell::AppHandle& app) override;
    std::optional<shell::Asset> get(std::string_view key) const override;
    std::vector<std::pair<std::string, shell::Asset>> iter() const override;
    std::vector<std::string> csp_hashes(std::string_view key) const override;

    // Sets the board folder unless it is set (what `setup` does with the
    // resources folder). Returns whether this call set it.
    bool set_board_folder(std::filesystem::path folder);
    // The bytes of the listed file `relative`; none while no folder is set
    // or when it cannot be read.
    std::optional<std::string> read(const std::string& relative) const;

    const Manifest& manifest() const { return manifest_; }

private:
    std::optional<shell::Asset> from_disk(std::string_view key, const std::string& relative) const;

    std::shared_ptr<shell::AssetLookup> inner_;
    Manifest manifest_;
    std::atomic<const std::filesystem::path*> folder_{nullptr};
};

}  // namespace wynd::board_text_assets
