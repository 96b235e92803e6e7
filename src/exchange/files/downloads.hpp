#pragma once
// Downloads: an item of the Folder copied into the user's Downloads folder
// under a free name, never written over anything. The first free name of
// `download_name`'s sequence (report.pdf, report (2).pdf … report (999).pdf)
// is taken by an exclusive create; a copy that fails is removed. The same
// search creates ZIP archives (zip_archive.hpp).
//
// Everything here except `downloads_folder` blocks on the disk: callers run
// it on the blocking pool.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/process.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::files {

inline constexpr std::string_view NO_DOWNLOADS_FOLDER = "Could not find the Downloads folder: unknown path";
inline constexpr std::string_view NAMES_EXHAUSTED = "Could not name that download.";
// Candidates of the free-name search: n = 0 … 998.
inline constexpr unsigned FREE_NAME_TRIES = 999;

// The last component of a path; empty when it has none ("/", "…/..").
std::string_view last_component(std::string_view path);

// The sentence for a Downloads folder the application may not write to.
std::string permission_sentence(std::string_view downloads);

// The Downloads folder as the shell names it; NO_DOWNLOADS_FOLDER when it
// cannot (no home folder). Any thread; it does not touch the disk.
Result<std::string> downloads_folder(const shell::AppHandle& app);

// The n-th candidate name (n from 0) for a file named `file_name`: the name
// itself, then "stem (n+1).ext". Invalid UTF-8 is replaced by U+FFFD.
std::string download_name(std::string_view file_name, unsigned n);

// Reads from a source's descriptor like read(2). Tests pass one that fails
// or changes the file part-way; the default is read(2) itself.
using SourceReader = std::function<ssize_t(int fd, void* buffer, std::size_t size)>;

// Reads once with `reader` (read(2) when empty), retrying reads interrupted
// by a signal; -1 with errno set on failure.
ssize_t read_source(const SourceReader& reader, int fd, void* buffer, std::size_t size);

// Opens `path` for reading without blocking on a FIFO or device; the
// system's error number on failure.
std::expected<base::UniqueFd, int> open_source(const std::string& path);

// "Could not find the Downloads folder: {error}", for a Downloads folder
// that is missing and cannot be made.
std::string no_folder_sentence(int error_number);

// Makes `folder` and its missing parents (0777 before the file-creation
// mask) unless it is a folder already: a fresh account often has no
// Downloads folder. 0, or the system's error number (ENOTDIR when something
// other than a folder is in the way).
int make_folder(const std::string& folder);

// Why no file could be created in the Downloads folder.
struct CreateFailure {
    enum class Kind { permission, exhausted, no_folder, system };
    Kind kind = Kind::system;
    int error_number = 0;  // for Kind::no_folder and Kind::system
};

// A file made by the free-name search, open for writing.
struct CreatedFile {
    base::UniqueFd fd;
    std::string path;  // the Downloads folder's bytes, "/", the lossy name
};

// Creates the first free name of `download_name`'s sequence for
// `file_name` in `downloads`: write-only, exclusive, mode 0666 before the
// file-creation mask. A name that exists moves on to the next; permission
// refused (EACCES or EPERM) and any other failure end the search. A missing
// `downloads` is made first (`make_folder`); when that fails, permission
// refused is Kind::permission and anything else Kind::no_folder.
std::expected<CreatedFile, CreateFailure> create_free(std::string_view downloads, std::string_view file_name);

// Copies the regular file `source` into `downloads` under a free name and
// returns the new file's path. Only the bytes are copied (no permissions,
// times or attributes); a copy that fails is removed.
Result<std::string> place_download(const std::string& downloads, const std::string& source,
                                   const SourceReader& reader = {});

// Tells the desktop that a download finished at `path`; nothing when the
// path is not valid UTF-8. Never fails.
void note_download(const shell::AppHandle& app, std::string_view path);

}  // namespace wynd::files
