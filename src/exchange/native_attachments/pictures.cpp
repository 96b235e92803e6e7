#include "exchange/native_attachments/pictures.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "base/png_library.hpp"
#include "base/shared_library.hpp"

namespace wynd::native_attachments::pictures {
namespace {

// libtiff and libpng are opened on first use: pictures are rare, and the
// libraries (libtiff brings seven more) would otherwise be loaded before the
// runtime is spawned.
static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library opened below is libpng16.so.16");

struct Tiff {
    decltype(&::TIFFClientOpen) client_open;
    decltype(&::TIFFClose) close;
    decltype(&::TIFFGetField) get_field;
    decltype(&::TIFFReadRGBAImageOriented) read_rgba_image_oriented;
};


// Null when the library cannot be opened (the failure is the caller's
// "nothing"); opened once, never closed.
const Tiff* tiff_library() {
    static const Tiff* opened = [] () -> const Tiff* {
        auto library = base::SharedLibrary::open("libtiff.so.6", "The TIFF library");
        if (!library) return nullptr;
        Tiff tiff{};
        library->find("TIFFClientOpen", tiff.client_open);
        library->find("TIFFClose", tiff.close);
        library->find("TIFFGetField", tiff.get_field);
        library->find("TIFFReadRGBAImageOriented", tiff.read_rgba_image_oriented);
        decltype(&::TIFFSetErrorHandler) set_error_handler = nullptr;
        decltype(&::TIFFSetWarningHandler) set_warning_handler = nullptr;
        library->find("TIFFSetErrorHandler", set_error_handler);
        library->find("TIFFSetWarningHandler", set_warning_handler);
        if (!library->check()) return nullptr;
        // Quiet: a picture that does not decode is an answer, not a message.
        set_error_handler(nullptr);
        set_warning_handler(nullptr);
        return new Tiff(tiff);
    }();
    return opened;
}

using base::png_library;

bool within(std::uint64_t width, std::uint64_t height, std::uint64_t ceiling) {
    return width > 0 && height > 0 && width * height <= ceiling / 4;
}

// libtiff reads from memory through these procedures.
struct TiffSource {
    std::string_view data;
    toff_t at = 0;
};

tsize_t tiff_read(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    if (source->at >= source->data.size()) return 0;
    auto n = std::min<toff_t>(static_cast<toff_t>(size), source->data.size() - source->at);
    std::memcpy(buffer, source->data.data() + source->at, n);
    source->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->data.size() : 0;
    source->at = base + offset;
    return source->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->data.size(); }
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

std::optional<Rgba> decode_tiff(std::string_view data, std::uint64_t ceiling) {
    const Tiff* library = tiff_library();
    if (library == nullptr) return std::nullopt;
    TiffSource source{data};
    TIFF* tiff = library->client_open("pasteboard", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                tiff_map, tiff_unmap);
    if (tiff == nullptr) return std::nullopt;
    std::uint32_t width = 0, height = 0;
    std::optional<Rgba> out;
    if (library->get_field(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 && library->get_field(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 &&
        within(width, height, ceiling)) {
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
        if (library->read_rgba_image_oriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
            // libtiff hands out colours multiplied by their alpha; PNG
            // keeps them apart.
            Rgba picture{width, height, std::string(raster.size() * 4, '\0')};
            for (std::size_t i = 0; i < raster.size(); ++i) {
                const unsigned alpha = TIFFGetA(raster[i]);
                auto apart = [alpha](unsigned channel) {
                    if (alpha == 0 || alpha == 255) return channel;
                    return std::min(255u, (channel * 255 + alpha / 2) / alpha);
                };
                picture.pixels[i * 4 + 0] = static_cast<char>(apart(TIFFGetR(raster[i])));
                picture.pixels[i * 4 + 1] = static_cast<char>(apart(TIFFGetG(raster[i])));
                picture.pixels[i * 4 + 2] = static_cast<char>(apart(TIFFGetB(raster[i])));
                picture.pixels[i * 4 + 3] = static_cast<char>(alpha);
            }
            out = std::move(picture);
        }
    }
    library->close(tiff);
    return out;
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_library()->get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void png_flush_nothing(png_structp) {}

}  // namespace

std::optional<std::string> encode_png(const Rgba& picture) {
    if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) return std::nullopt;
    const base::PngLibrary* library = png_library();
    if (library == nullptr) return std::nullopt;
    png_structp png = library->create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return std::nullopt;
    png_infop info = library->create_info_struct(png);
    std::string out;
    std::vector<png_bytep> rows(picture.height);
    // What png_jmpbuf does, through the opened library.
    if (info == nullptr || setjmp(*library->set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        library->destroy_write_struct(&png, info ? &info : nullptr);
        return std::nullopt;
    }
    library->set_write_fn(png, &out, png_append, png_flush_nothing);
    library->set_ihdr(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(picture.pixels.data())) +
                  static_cast<std::size_t>(y) * picture.width * 4;
    library->set_rows(png, info, rows.data());
    library->write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    library->destroy_write_struct(&png, &info);
    return out;
}

}  // namespace wynd::native_attachments::pictures
