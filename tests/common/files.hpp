#pragma once
// Whole files written and read back in one call.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace wynd::testing {

// Writes `text` to `path`, making the folders it sits in.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A whole file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace wynd::testing
