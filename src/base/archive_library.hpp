#pragma once
// libarchive, opened on first use (base/shared_library.hpp).
//
// The desktop does not link libarchive: it and the libraries it brings in
// (libxml2, ICU, nettle, the compressors) were a fifth of the symbols the
// dynamic loader bound before main, all ahead of the runtime's spawn, while
// only an update's installation reads an archive with it. That opens it
// instead.

#include <archive.h>
#include <archive_entry.h>

#include "base/error.hpp"

namespace wynd::base {

// The functions of libarchive the desktop calls, named without their prefix.
struct Archive {
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
    decltype(&::archive_read_support_format_tar) read_support_format_tar;
    decltype(&::archive_read_open_memory) read_open_memory;
    decltype(&::archive_read_next_header) read_next_header;
    decltype(&::archive_read_data_block) read_data_block;
    decltype(&::archive_filter_code) filter_code;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_hardlink) entry_hardlink;
    decltype(&::archive_entry_symlink) entry_symlink;
    decltype(&::archive_entry_mode) entry_mode;
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_entry_size) entry_size;
    decltype(&::archive_entry_size_is_set) entry_size_is_set;
};

// The library, opened by the first call from any thread; later calls answer
// the same without waiting. Fails with one sentence carrying the loader's
// reason when the library, or one of the functions above, is missing. It
// stays open for the life of the process.
Result<const Archive*> archive_library();

}  // namespace wynd::base
