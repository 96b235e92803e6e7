#include "exchange/annotate/png.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "base/io.hpp"
#include "base/png_library.hpp"

namespace wynd::annotate {
namespace {

// Null when the library cannot be opened.
const base::PngLibrary* library() { return base::png_library(); }

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(library()->get_io_ptr(png));
    if (reader->bytes.size() - reader->offset < length) library()->error(png, "The PNG data ends early.");
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

// libpng's warnings and errors stay quiet: a picture that does not decode
// is an answer, not a message.
void quiet_error(png_structp png, png_const_charp) { library()->longjmp_to(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    const int fd = *static_cast<int*>(library()->get_io_ptr(png));
    if (base::write_fully(fd, data, length) != 0) library()->error(png, "The PNG file could not be written.");
}

void flush_nothing(png_structp) {}

}  // namespace

std::optional<Image> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t ceiling) {
    const base::PngLibrary* png_lib = library();
    if (png_lib == nullptr) return std::nullopt;
    if (bytes.size() < 8 || png_lib->sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;

    Reader reader{bytes, 0};
    Image image;
    std::vector<png_bytep> rows;
    png_structp png = png_lib->create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_lib->create_info_struct(png);
    // What png_jmpbuf does, through the opened library. Nothing with a
    // destructor is made between here and the end of the decoding: a jump
    // back lands here with `image` and `rows` as they were sized.
    if (info == nullptr || setjmp(*png_lib->set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        png_lib->destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return std::nullopt;
    }
    png_lib->set_read_fn(png, &reader, read_bytes);
    png_lib->read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    png_lib->get_ihdr(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    if (std::uint64_t(width) * height * 4 > ceiling) {
        png_lib->destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_lib->set_expand(png);
    png_lib->set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_lib->set_gray_to_rgb(png);
    const bool has_alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_lib->get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!has_alpha) png_lib->set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_lib->set_interlace_handling(png);
    png_lib->read_update_info(png, info);
    if (png_lib->get_rowbytes(png, info) != std::size_t(width) * 4) {
        png_lib->destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + std::size_t(y) * width * 4;
    png_lib->read_image(png, rows.data());
    png_lib->read_end(png, nullptr);
    png_lib->destroy_read_struct(&png, &info, nullptr);
    return image;
}

bool encode_png(int fd, const Image& image) {
    const base::PngLibrary* png_lib = library();
    if (png_lib == nullptr) return false;
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data()) + std::size_t(y) * image.width * 4;
    int descriptor = fd;
    png_structp png = png_lib->create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (png == nullptr) return false;
    png_infop info = png_lib->create_info_struct(png);
    if (info == nullptr || setjmp(*png_lib->set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        png_lib->destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_lib->set_write_fn(png, &descriptor, write_bytes, flush_nothing);
    png_lib->set_ihdr(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                      PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_lib->set_rows(png, info, rows.data());
    png_lib->write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_lib->destroy_write_struct(&png, &info);
    return true;
}

}  // namespace wynd::annotate
