#include "base/png_library.hpp"

#include "base/shared_library.hpp"

namespace wynd::base {

const PngLibrary* png_library() {
    // Never destroyed: a thread may still decode while statics are being
    // destroyed at exit.
    static const PngLibrary* opened = []() -> const PngLibrary* {
        auto shared = SharedLibrary::open("libpng16.so.16", "The PNG library");
        if (!shared) return nullptr;
        PngLibrary png{};
        shared->find("png_sig_cmp", png.sig_cmp);
        shared->find("png_create_read_struct", png.create_read_struct);
        shared->find("png_create_write_struct", png.create_write_struct);
        shared->find("png_create_info_struct", png.create_info_struct);
        shared->find("png_destroy_read_struct", png.destroy_read_struct);
        shared->find("png_destroy_write_struct", png.destroy_write_struct);
        shared->find("png_set_longjmp_fn", png.set_longjmp_fn);
        shared->find("png_set_read_fn", png.set_read_fn);
        shared->find("png_set_write_fn", png.set_write_fn);
        shared->find("png_get_io_ptr", png.get_io_ptr);
        shared->find("png_error", png.error);
        shared->find("png_longjmp", png.longjmp_to);
        shared->find("png_set_user_limits", png.set_user_limits);
        shared->find("png_set_chunk_malloc_max", png.set_chunk_malloc_max);
        shared->find("png_read_info", png.read_info);
        shared->find("png_get_IHDR", png.get_ihdr);
        shared->find("png_get_valid", png.get_valid);
        shared->find("png_get_iCCP", png.get_iccp);
        shared->find("png_set_expand", png.set_expand);
        shared->find("png_set_strip_16", png.set_strip_16);
        shared->find("png_set_strip_alpha", png.set_strip_alpha);
        shared->find("png_set_gray_to_rgb", png.set_gray_to_rgb);
        shared->find("png_set_add_alpha", png.set_add_alpha);
        shared->find("png_set_interlace_handling", png.set_interlace_handling);
        shared->find("png_read_update_info", png.read_update_info);
        shared->find("png_get_rowbytes", png.get_rowbytes);
        shared->find("png_read_image", png.read_image);
        shared->find("png_read_end", png.read_end);
        shared->find("png_set_IHDR", png.set_ihdr);
        shared->find("png_set_rows", png.set_rows);
        shared->find("png_write_png", png.write_png);
        if (!shared->check()) return nullptr;
        return new PngLibrary(png);
    }();
    return opened;
}

}  // namespace wynd::base
