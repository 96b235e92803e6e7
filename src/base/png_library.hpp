#pragma once
// libpng, opened on first use (base/shared_library.hpp): the functions the
// picture readers and writers call, one table for all of them.

#include <png.h>

namespace wynd::base {

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library opened is libpng16.so.16");

// The functions of libpng the desktop calls, named without their prefix.
struct PngLibrary {
    decltype(&::png_sig_cmp) sig_cmp;
    decltype(&::png_create_read_struct) create_read_struct;
    decltype(&::png_create_write_struct) create_write_struct;
    decltype(&::png_create_info_struct) create_info_struct;
    decltype(&::png_destroy_read_struct) destroy_read_struct;
    decltype(&::png_destroy_write_struct) destroy_write_struct;
    decltype(&::png_set_longjmp_fn) set_longjmp_fn;
    decltype(&::png_set_read_fn) set_read_fn;
    decltype(&::png_set_write_fn) set_write_fn;
    decltype(&::png_get_io_ptr) get_io_ptr;
    decltype(&::png_error) error;
    decltype(&::png_longjmp) longjmp_to;
    decltype(&::png_set_user_limits) set_user_limits;
    decltype(&::png_set_chunk_malloc_max) set_chunk_malloc_max;
    decltype(&::png_read_info) read_info;
    decltype(&::png_get_IHDR) get_ihdr;
    decltype(&::png_get_valid) get_valid;
    decltype(&::png_get_iCCP) get_iccp;
    decltype(&::png_set_expand) set_expand;
    decltype(&::png_set_strip_16) set_strip_16;
    decltype(&::png_set_strip_alpha) set_strip_alpha;
    decltype(&::png_set_gray_to_rgb) set_gray_to_rgb;
    decltype(&::png_set_add_alpha) set_add_alpha;
    decltype(&::png_set_interlace_handling) set_interlace_handling;
    decltype(&::png_read_update_info) read_update_info;
    decltype(&::png_get_rowbytes) get_rowbytes;
    decltype(&::png_read_image) read_image;
    decltype(&::png_read_end) read_end;
    decltype(&::png_set_IHDR) set_ihdr;
    decltype(&::png_set_rows) set_rows;
    decltype(&::png_write_png) write_png;
};

// The library, opened by the first call from any thread; null when it, or
// one of the functions above, is missing (each caller's answer is then
// "no picture"). It stays open for the life of the process.
const PngLibrary* png_library();

}  // namespace wynd::base
