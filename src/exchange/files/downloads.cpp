#include "exchange/files/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "base/io.hpp"
#include "base/json.hpp"
#include "exchange/files/paths.hpp"
#include "platform/workspace.hpp"
#include "shell/app.hpp"

namespace wynd::files {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == ".." || name == "/") return {};
    return name;
}

namespace {

Status write_all(int fd, const char* data, std::size_t size) {
    if (const int error = base::write_fully(fd, data, size)) return base::fail(os_error(error));
    return base::ok();
}

Status copy_bytes(const SourceReader& reader, int from, int to) {
    auto buffer = std::make_unique<char[]>(kCopyChunk);
    for (;;) {
        const ssize_t got = read_source(reader, from, buffer.get(), kCopyChunk);
        if (got < 0) return base::fail(os_error(errno));
        if (got == 0) return base::ok();
        if (auto written = write_all(to, buffer.get(), static_cast<std::size_t>(got)); !written) return written;
    }
}

}  // namespace

std::string permission_sentence(std::string_view downloads) {
    return "Wynd doesn't have permission to save to " + shown(downloads) +
           ". Allow access to the Downloads folder in System Settings > Privacy & Security > Files & Folders, "
           "then try again.";
}

Result<std::string> downloads_folder(const shell::AppHandle& app) {
    auto folder = app.folder(shell::Folder::downloads);
    if (!folder) return base::fail(std::string(NO_DOWNLOADS_FOLDER));
    return folder->string();
}

std::string download_name(std::string_view file_name, unsigned n) {
    std::string name = shown(file_name);
    if (n == 0) return name;
    const std::string number = " (" + std::to_string(n + 1) + ")";
    const auto dot = name.rfind('.');
    // A name whose last dot is its first character (".profile"), and "..",
    // have no extension.
    if (dot == std::string::npos || dot == 0 || name == "..") return name + number;
    return name.substr(0, dot) + number + "." + name.substr(dot + 1);
}

ssize_t read_source(const SourceReader& reader, int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = reader ? reader(fd, buffer, size) : ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

std::expected<base::UniqueFd, int> open_source(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(errno);
    return base::UniqueFd(fd);
}

std::string no_folder_sentence(int error_number) {
    return "Could not find the Downloads folder: " + os_error(error_number);
}

int make_folder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int parent = make_folder(path.substr(0, slash)); parent != 0) return parent;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    const int error = errno;
    // Made meanwhile by someone else: fine when it is a folder.
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    return error;
}

std::expected<CreatedFile, CreateFailure> create_free(std::string_view downloads, std::string_view file_name) {
    if (const int error = make_folder(std::string(downloads)); error != 0) {
        const bool refused = error == EACCES || error == EPERM;
        return std::unexpected(
            CreateFailure{refused ? CreateFailure::Kind::permission : CreateFailure::Kind::no_folder, error});
    }
    std::string folder(downloads);
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (unsigned n = 0; n < FREE_NAME_TRIES; ++n) {
        std::string path = folder + download_name(file_name, n);
        int fd;
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return CreatedFile{base::UniqueFd(fd), std::move(path)};
        if (errno == EEXIST) continue;
        if (errno == EACCES || errno == EPERM)
            return std::unexpected(CreateFailure{CreateFailure::Kind::permission, errno});
        return std::unexpected(CreateFailure{CreateFailure::Kind::system, errno});
    }
    return std::unexpected(CreateFailure{CreateFailure::Kind::exhausted, 0});
}

Result<std::string> place_download(const std::string& downloads, const std::string& source,
                                   const SourceReader& reader) {
    const std::string not_downloadable = "Could not download " + shown(source) + ".";
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return base::fail(not_downloadable);
    const std::string_view file_name = last_component(source);
    if (file_name.empty()) return base::fail("Could not name " + shown(source) + ".");
    auto input = open_source(source);
    if (!input) return base::fail("Could not download " + shown(source) + ": " + os_error(input.error()));
    // The kind again, of what was opened: something swapped in after the
    // check (a FIFO that would hold this thread) is refused like a folder.
    if (::fstat(input->get(), &info) != 0 || !S_ISREG(info.st_mode)) return base::fail(not_downloadable);

    auto created = create_free(downloads, file_name);
    if (!created) {
        switch (created.error().kind) {
            case CreateFailure::Kind::permission:
                return base::fail(permission_sentence(downloads));
            case CreateFailure::Kind::exhausted:
                return base::fail(std::string(NAMES_EXHAUSTED));
            case CreateFailure::Kind::no_folder:
                return base::fail(no_folder_sentence(created.error().error_number));
            case CreateFailure::Kind::system:
                return base::fail("Could not download " + shown(source) + ": " +
                                  os_error(created.error().error_number));
        }
    }
    Status copied = copy_bytes(reader, input->get(), created->fd.get());
    // A write the file system defers can still fail at the close.
    if (copied && ::close(created->fd.release()) != 0 && errno != EINTR) copied = base::fail(os_error(errno));
    if (!copied) {
        created->fd.reset();
        (void)::unlink(created->path.c_str());
        return base::fail("Could not download " + shown(source) + ": " + copied.error());
    }
    return std::move(created->path);
}

void note_download(const shell::AppHandle& app, std::string_view path) {
    if (!base::json::is_valid_utf8(path)) return;
    app.facilities().workspace.note_download(std::string(path));
}

}  // namespace wynd::files
