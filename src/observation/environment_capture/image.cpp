// The picture's PNG becomes the runtime's JPEG: decoded with libpng within
// fixed limits, shrunk by area averaging, alpha dropped, encoded by
// libjpeg-turbo at quality 75 with the PNG's ICC profile (base/jpeg.hpp).
// Both libraries are opened on first use (base/shared_library.hpp).

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "base/jpeg.hpp"
#include "base/png_library.hpp"
#include "observation/environment_capture/picture.hpp"

namespace wynd::environment_capture {
namespace {

using base::png_library;

struct PngSource {
    std::string_view bytes;
    std::size_t offset = 0;
};

void png_source_read(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_library()->get_io_ptr(png));
    if (source->bytes.size() - source->offset < length) png_library()->error(png, "The PNG data ends early.");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

void png_quiet_error(png_structp png, png_const_charp) { png_library()->longjmp_to(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// An 8-bit RGB picture, rows packed.
struct Rgb {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::string icc;
};

std::uint64_t samples_per_pixel(int colour) {
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // grey, palette
    }
}

// Decodes `bytes` (or, with `pixels` false, reads only its header) within
// MAX_DIMENSION on each side and MAX_DECODED bytes of decoded samples.
std::optional<Rgb> decode(std::string_view bytes, bool pixels) {
    const base::PngLibrary* lib = png_library();
    if (lib == nullptr) return std::nullopt;
    PngSource source{bytes, 0};
    Rgb out;
    std::vector<png_bytep> rows;
    png_structp png = lib->create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (png == nullptr) return std::nullopt;
    png_infop info = lib->create_info_struct(png);
    // Nothing with a destructor is made between here and the end of the
    // decoding: a jump back finds `out` and `rows` as they were sized.
    if (info == nullptr || setjmp(*lib->set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib->destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return std::nullopt;
    }
    lib->set_user_limits(png, MAX_DIMENSION, MAX_DIMENSION);
    lib->set_chunk_malloc_max(png, MAX_DECODED);
    lib->set_read_fn(png, &source, png_source_read);
    lib->read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    lib->get_ihdr(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    const std::uint64_t sample_bytes = depth == 16 ? 2 : 1;
    if (std::uint64_t(width) * height * samples_per_pixel(colour) * sample_bytes > MAX_DECODED) {
        lib->destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    out.width = width;
    out.height = height;
    if (!pixels) {
        lib->destroy_read_struct(&png, &info, nullptr);
        return out;
    }
    if (lib->get_valid(png, info, PNG_INFO_iCCP) != 0) {
        png_charp profile_name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (lib->get_iccp(png, info, &profile_name, &compression, &profile, &length) != 0 && profile != nullptr)
            out.icc.assign(reinterpret_cast<const char*>(profile), length);
    }
    lib->set_expand(png);
    lib->set_strip_16(png);
    lib->set_strip_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) lib->set_gray_to_rgb(png);
    lib->set_interlace_handling(png);
    lib->read_update_info(png, info);
    if (lib->get_rowbytes(png, info) != std::size_t(width) * 3) {
        lib->destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    out.pixels.resize(std::size_t(width) * height * 3);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels.data() + std::size_t(y) * width * 3;
    lib->read_image(png, rows.data());
    lib->read_end(png, nullptr);
    lib->destroy_read_struct(&png, &info, nullptr);
    return out;
}

// Fits `image` into a square of `side`: unchanged when it already fits;
// otherwise each target pixel is the rounded mean of the source pixels of
// its box, target column j covering source columns ⌊j·W/w⌋ to
// ⌊(j+1)·W/w⌋ − 1 (rows likewise).
Rgb fit(Rgb image, std::uint32_t side) {
    const std::uint32_t W = image.width, H = image.height;
    if (W <= side && H <= side) return image;
    const double factor = std::min(double(side) / W, double(side) / H);
    const auto w = std::max<std::uint32_t>(1, std::uint32_t(std::lround(W * factor)));
    const auto h = std::max<std::uint32_t>(1, std::uint32_t(std::lround(H * factor)));
    Rgb out;
    out.width = w;
    out.height = h;
    out.icc = std::move(image.icc);
    out.pixels.resize(std::size_t(w) * h * 3);
    std::vector<std::uint32_t> first_column(w + 1);
    for (std::uint32_t j = 0; j <= w; ++j) first_column[j] = std::uint32_t(std::uint64_t(j) * W / w);
    std::vector<std::uint32_t> sums(std::size_t(W) * 3);  // one target row's source rows, added per column
    for (std::uint32_t i = 0; i < h; ++i) {
        const std::uint32_t top = std::uint32_t(std::uint64_t(i) * H / h);
        const std::uint32_t bottom = std::uint32_t(std::uint64_t(i + 1) * H / h);
        std::fill(sums.begin(), sums.end(), 0);
        for (std::uint32_t y = top; y < bottom; ++y) {
            const std::uint8_t* row = image.pixels.data() + std::size_t(y) * W * 3;
            for (std::size_t k = 0; k < std::size_t(W) * 3; ++k) sums[k] += row[k];
        }
        std::uint8_t* target = out.pixels.data() + std::size_t(i) * w * 3;
        for (std::uint32_t j = 0; j < w; ++j) {
            const std::uint64_t count = std::uint64_t(first_column[j + 1] - first_column[j]) * (bottom - top);
            for (int c = 0; c < 3; ++c) {
                std::uint64_t total = 0;
                for (std::uint32_t x = first_column[j]; x < first_column[j + 1]; ++x) total += sums[std::size_t(x) * 3 + c];
                target[std::size_t(j) * 3 + c] = std::uint8_t((total + count / 2) / count);
            }
        }
    }
    return out;
}

std::optional<std::string> encode_jpeg(const Rgb& image) {
    return base::jpeg::encode({image.pixels.data(), image.width, image.height, 3}, {JPEG_QUALITY, image.icc});
}

}  // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, Failure> header_size(std::string_view png) {
    static constexpr unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    static constexpr unsigned char ihdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return std::unexpected(Failure::failed);
    if (png.size() < 16 || std::memcmp(png.data() + 8, ihdr, 8) != 0) return std::unexpected(Failure::failed);
    if (png.size() < 24) return std::unexpected(Failure::failed);
    auto big_endian = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.data() + at);
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    };
    const std::uint32_t width = big_endian(16), height = big_endian(20);
    if (width == 0 || height == 0 || width > MAX_DIMENSION || height > MAX_DIMENSION ||
        std::uint64_t(width) * height > MAX_PIXELS)
        return std::unexpected(Failure::oversized);
    return std::pair{width, height};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> decoded_size(std::string_view png) {
    auto header = decode(png, false);
    if (!header) return std::nullopt;
    return std::pair{header->width, header->height};
}

Taken encode(std::string_view png, std::uint32_t max_side) {
    auto decoded = decode(png, true);
    if (!decoded) return std::unexpected(Failure::failed);
    const std::uint32_t side = std::clamp<std::uint32_t>(max_side, 16, 2048);
    Rgb fitted = fit(std::move(*decoded), side);
    auto jpeg = encode_jpeg(fitted);
    if (!jpeg) return std::unexpected(Failure::failed);
    return Picture{std::move(*jpeg), fitted.width, fitted.height};
}

}  // namespace wynd::environment_capture
