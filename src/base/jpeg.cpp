#include "base/jpeg.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "base/shared_library.hpp"

namespace wynd::base::jpeg {
namespace {

static_assert(JPEG_LIB_VERSION == 62, "the library opened below is libjpeg.so.62");

struct Library {
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateCompress) create_compress;
    decltype(&::jpeg_mem_dest) mem_dest;
    decltype(&::jpeg_set_defaults) set_defaults;
    decltype(&::jpeg_set_quality) set_quality;
    decltype(&::jpeg_start_compress) start_compress;
    decltype(&::jpeg_write_icc_profile) write_icc_profile;
    decltype(&::jpeg_write_scanlines) write_scanlines;
    decltype(&::jpeg_finish_compress) finish_compress;
    decltype(&::jpeg_destroy_compress) destroy_compress;
};

const Library* library() {
    static const Library* opened = []() -> const Library* {
        auto shared = SharedLibrary::open("libjpeg.so.62", "The JPEG library");
        if (!shared) return nullptr;
        Library l{};
        shared->find("jpeg_std_error", l.std_error);
        shared->find("jpeg_CreateCompress", l.create_compress);
        shared->find("jpeg_mem_dest", l.mem_dest);
        shared->find("jpeg_set_defaults", l.set_defaults);
        shared->find("jpeg_set_quality", l.set_quality);
        shared->find("jpeg_start_compress", l.start_compress);
        shared->find("jpeg_write_icc_profile", l.write_icc_profile);
        shared->find("jpeg_write_scanlines", l.write_scanlines);
        shared->find("jpeg_finish_compress", l.finish_compress);
        shared->find("jpeg_destroy_compress", l.destroy_compress);
        if (!shared->check()) return nullptr;
        return new Library(l);
    }();
    return opened;
}

// The library's error exit, which must not return: back to `encode`.
[[noreturn]] void quiet_error(j_common_ptr cinfo) { std::longjmp(*static_cast<std::jmp_buf*>(cinfo->client_data), 1); }
void quiet_message(j_common_ptr, int) {}

}  // namespace

std::optional<std::string> encode(const Pixels& pixels, const Options& options) {
    if (pixels.data == nullptr || (pixels.channels != 3 && pixels.channels != 4)) return std::nullopt;
    const Library* lib = library();
    if (lib == nullptr) return std::nullopt;
    // Nothing with a destructor lives in this frame between the setjmp and
    // the library's last call: a jump back skips no clean-up.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = lib->std_error(&errors);
    errors.error_exit = quiet_error;
    errors.emit_message = quiet_message;
    cinfo.client_data = &jump;
    if (setjmp(jump)) {
        lib->destroy_compress(&cinfo);
        std::free(buffer);
        return std::nullopt;
    }
    lib->create_compress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    lib->mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = pixels.width;
    cinfo.image_height = pixels.height;
    cinfo.input_components = pixels.channels;
    cinfo.in_color_space = pixels.channels == 4 ? JCS_EXT_RGBA : JCS_RGB;
    lib->set_defaults(&cinfo);
    if (options.quality) lib->set_quality(&cinfo, *options.quality, TRUE);
    lib->start_compress(&cinfo, TRUE);
    if (!options.icc.empty())
        lib->write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(options.icc.data()),
                               static_cast<unsigned>(options.icc.size()));
    const std::size_t stride = std::size_t(pixels.width) * std::size_t(pixels.channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPROW>(pixels.data + std::size_t(cinfo.next_scanline) * stride);
        lib->write_scanlines(&cinfo, &row, 1);
    }
    lib->finish_compress(&cinfo);
    lib->destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace wynd::base::jpeg
