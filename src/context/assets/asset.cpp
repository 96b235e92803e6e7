#include "context/assets/asset.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "context/assets/table.hpp"

namespace wynd::assets {

Result<std::string> Asset::decompress() const {
    std::string out(size, '\0');
    std::size_t decoded = size;
    auto status = BrotliDecoderDecompress(
        compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded,
        reinterpret_cast<std::uint8_t*>(out.data()));
    // A result that does not fill the recorded size exactly means the table
    // and its sizes disagree: refuse rather than serve a cut page.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) {
        return base::fail("The built-in page " + std::string(path) + " is damaged.");
    }
    return out;
}

const Asset* find(std::string_view path) {
    auto table = generated::table();
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const Asset& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

std::span<const Asset> all() { return generated::table(); }

std::span<const std::string_view> shared_script_hashes() {
    return generated::shared_script_hashes();
}

}  // namespace wynd::assets
