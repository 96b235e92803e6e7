#include "base/archive_library.hpp"

#include "base/shared_library.hpp"

namespace wynd::base {
namespace {

// libarchive's soname (version 3 of the library).
constexpr const char* kArchiveLibrary = "libarchive.so.13";

Result<const Archive*> open_archive() {
    auto library = SharedLibrary::open(kArchiveLibrary, "The archive library");
    if (!library) return std::unexpected(library.error());
    auto* functions = new Archive{};  // never freed: the library stays open
    library->find("archive_read_new", functions->read_new);
    library->find("archive_read_free", functions->read_free);
    library->find("archive_read_support_filter_gzip", functions->read_support_filter_gzip);
    library->find("archive_read_support_format_tar", functions->read_support_format_tar);
    library->find("archive_read_open_memory", functions->read_open_memory);
    library->find("archive_read_next_header", functions->read_next_header);
    library->find("archive_read_data_block", functions->read_data_block);
    library->find("archive_filter_code", functions->filter_code);
    library->find("archive_error_string", functions->error_string);
    library->find("archive_entry_pathname", functions->entry_pathname);
    library->find("archive_entry_hardlink", functions->entry_hardlink);
    library->find("archive_entry_symlink", functions->entry_symlink);
    library->find("archive_entry_mode", functions->entry_mode);
    library->find("archive_entry_filetype", functions->entry_filetype);
    library->find("archive_entry_size", functions->entry_size);
    library->find("archive_entry_size_is_set", functions->entry_size_is_set);
    if (auto complete = library->check(); !complete) {
        delete functions;
        return std::unexpected(complete.error());
    }
    return functions;
}

}  // namespace

Result<const Archive*> archive_library() {
    // Never destroyed: an installation may still run while statics are
    // being destroyed at exit.
    static const auto* opened = new Result<const Archive*>(open_archive());
    return *opened;
}

}  // namespace wynd::base
