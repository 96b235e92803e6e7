#include "exchange/files/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <limits>

#include "base/io.hpp"
#include "base/utf8.hpp"
#include "exchange/files/lower_case.hpp"
#include "exchange/files/paths.hpp"

namespace wynd::files {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;  // 32-bit fields hold less than this
constexpr std::uint64_t kMaxEntries16 = 0xFFFF;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kOutputBuffer = 256 * 1024;
constexpr std::uint32_t kNameTries = 100'000;
constexpr std::size_t kLongestName = 255;

// --- text ------------------------------------------------------------------

bool white_space(std::int32_t c) { return c >= 0 && base::is_white_space(c); }

// `text` without White_Space code points at its start and end.
std::string_view trim_white(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t at = start;
        if (!white_space(base::next_code_point(text, at))) break;
        start = at;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t at = end;
        if (!white_space(base::previous_code_point(text, start, at))) break;
        end = at;
    }
    return text.substr(start, end - start);
}

std::string_view trim_end_white(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t at = end;
        if (!white_space(base::previous_code_point(text, 0, at))) break;
        end = at;
    }
    return text.substr(0, end);
}

std::string_view trim_dots(std::string_view text, bool front, bool back) {
    while (front && text.starts_with('.')) text.remove_prefix(1);
    while (back && text.ends_with('.')) text.remove_suffix(1);
    return text;
}

bool ends_with_zip(std::string_view text) {
    if (text.size() < 4) return false;
    const std::string_view tail = text.substr(text.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'z' && (tail[2] | 0x20) == 'i' && (tail[3] | 0x20) == 'p';
}

bool archive_name_separator(std::int32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return white_space(c);
    }
}

// The stem and extension of a name as download_name splits it.
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

NameParts split_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// --- little-endian records ----------------------------------------------------

class Record {
public:
    Record& u8(std::uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    Record& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Record& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Record& u64(std::uint64_t v) { return u32(v & 0xFFFFFFFF).u32(static_cast<std::uint32_t>(v >> 32)); }
    Record& text(std::string_view t) {
        bytes_.append(t);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

std::uint32_t capped32(std::uint64_t value) {
    return value >= kMax32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// --- the archive file -----------------------------------------------------------

// A buffered writer over the archive's descriptor that knows its position;
// every seek writes out the buffer first.
class ArchiveOutput {
public:
    explicit ArchiveOutput(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(kOutputBuffer)) {}

    std::uint64_t position() const { return position_; }

    Status write(const char* data, std::size_t size) {
        if (used_ + size > kOutputBuffer) {
            if (auto flushed = flush(); !flushed) return flushed;
            if (size >= kOutputBuffer) {
                if (auto written = write_through(data, size); !written) return written;
                position_ += size;
                return base::ok();
            }
        }
        std::copy_n(data, size, buffer_.get() + used_);
        used_ += size;
        position_ += size;
        return base::ok();
    }
    Status write(const Record& record) { return write(record.bytes().data(), record.bytes().size()); }

    Status flush() {
        auto written = write_through(buffer_.get(), used_);
        used_ = 0;
        return written;
    }

    Status seek(std::uint64_t to) {
        if (auto flushed = flush(); !flushed) return flushed;
        if (to > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
            ::lseek(fd_, static_cast<off_t>(to), SEEK_SET) < 0)
            return base::fail(
                os_error(to > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ? EINVAL : errno));
        position_ = to;
        return base::ok();
    }

private:
    Status write_through(const char* data, std::size_t size) {
        if (const int error = base::write_fully(fd_, data, size)) return base::fail(os_error(error));
        return base::ok();
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t position_ = 0;
};

struct ZipEntry {
    std::string name;
    bool has_time = false;
    std::uint32_t modified = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;
    std::uint32_t crc = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
};

Record extended_timestamp(std::uint32_t seconds) {
    Record field;
    field.u16(0x5455).u16(5).u8(0x01).u32(seconds);
    return field;
}

Result<std::uint64_t> add_offset(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return base::fail(std::string(OFFSET_OVERFLOW));
    return sum;
}

// Writes one source as an entry at the output's position.
Result<ZipEntry> write_entry(ArchiveOutput& out, const std::string& source, EntryNames& names, char* buffer,
                             const SourceReader& reader) {
    auto input = open_source(source);
    if (!input) return base::fail(os_error(input.error()));
    struct stat info {};
    if (::fstat(input->get(), &info) != 0) return base::fail(os_error(errno));
    if (!S_ISREG(info.st_mode)) return base::fail("Could not download " + shown(source) + ".");
    const std::string_view file_name = last_component(source);
    if (file_name.empty()) return base::fail("Could not name " + shown(source) + ".");

    ZipEntry entry;
    auto name = names.take(file_name);
    if (!name) return base::fail(name.error());
    entry.name = std::move(*name);
    const DosStamp stamp = dos_stamp(info.st_mtim.tv_sec);
    entry.dos_time = stamp.time;
    entry.dos_date = stamp.date;
    entry.has_time = stamp.unix_seconds.has_value();
    entry.modified = stamp.unix_seconds.value_or(0);
    if (entry.name.size() > 0xFFFF) return base::fail(std::string(NAME_TOO_LONG));
    const bool zip64 = static_cast<std::uint64_t>(info.st_size) >= kMax32;
    const std::uint16_t extra_length = (zip64 ? 20 : 0) + (entry.has_time ? 9 : 0);
    const auto name_length = static_cast<std::uint16_t>(entry.name.size());

    entry.header_offset = out.position();
    Record header;
    header.u32(0x04034b50)
        .u16(zip64 ? 45 : 20)
        .u16(0x0800)
        .u16(0)
        .u16(entry.dos_time)
        .u16(entry.dos_date)
        .u32(0)
        .u32(zip64 ? 0xFFFFFFFF : 0)
        .u32(zip64 ? 0xFFFFFFFF : 0)
        .u16(name_length)
        .u16(extra_length)
        .text(entry.name);
    if (zip64) header.u16(0x0001).u16(16).u64(0).u64(0);
    if (entry.has_time) header.text(extended_timestamp(entry.modified).bytes());
    if (auto written = out.write(header); !written) return base::fail(written.error());
    auto data_start = add_offset(entry.header_offset, 30ull + name_length + extra_length);
    if (!data_start) return base::fail(data_start.error());

    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (;;) {
        const ssize_t got = read_source(reader, input->get(), buffer, kReadChunk);
        if (got < 0) return base::fail(os_error(errno));
        if (got == 0) break;
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
        if (auto written = out.write(buffer, static_cast<std::size_t>(got)); !written)
            return base::fail(written.error());
        if (__builtin_add_overflow(entry.size, static_cast<std::uint64_t>(got), &entry.size))
            return base::fail(std::string(SIZE_OVERFLOW));
    }
    entry.crc = static_cast<std::uint32_t>(crc);
    auto data_end = add_offset(*data_start, entry.size);
    if (!data_end) return base::fail(data_end.error());

    if (auto moved = out.seek(entry.header_offset + 14); !moved) return base::fail(moved.error());
    Record patch;
    patch.u32(entry.crc);
    if (auto written = out.write(patch); !written) return base::fail(written.error());
    Record sizes;
    if (zip64) {
        if (auto moved = out.seek(entry.header_offset + 30 + name_length + 4); !moved) return base::fail(moved.error());
        sizes.u64(entry.size).u64(entry.size);
    } else {
        if (entry.size >= kMax32) return base::fail(std::string(GREW_PAST_4_GIB));
        sizes.u32(static_cast<std::uint32_t>(entry.size)).u32(static_cast<std::uint32_t>(entry.size));
    }
    if (auto written = out.write(sizes); !written) return base::fail(written.error());
    if (auto moved = out.seek(*data_end); !moved) return base::fail(moved.error());
    return entry;
}

Status write_central_directory(ArchiveOutput& out, const std::vector<ZipEntry>& entries) {
    const std::uint64_t directory_start = out.position();
    std::uint64_t position = directory_start;
    for (const auto& entry : entries) {
        if (entry.name.size() > 0xFFFF) return base::fail(std::string(NAME_TOO_LONG));
        const bool size64 = entry.size >= kMax32;
        const bool offset64 = entry.header_offset >= kMax32;
        const std::uint16_t needed = size64 || offset64 ? 45 : 20;
        const std::uint16_t zip64_data = (size64 ? 16 : 0) + (offset64 ? 8 : 0);
        const std::uint16_t zip64_field = zip64_data == 0 ? 0 : 4 + zip64_data;
        const std::uint16_t extra_length = zip64_field + (entry.has_time ? 9 : 0);
        Record record;
        record.u32(0x02014b50)
            .u16(0x0300 | needed)
            .u16(needed)
            .u16(0x0800)
            .u16(0)
            .u16(entry.dos_time)
            .u16(entry.dos_date)
            .u32(entry.crc)
            .u32(capped32(entry.size))
            .u32(capped32(entry.size))
            .u16(static_cast<std::uint16_t>(entry.name.size()))
            .u16(extra_length)
            .u16(0)
            .u16(0)
            .u16(0)
            .u32(0x81A40000)
            .u32(capped32(entry.header_offset))
            .text(entry.name);
        if (zip64_field != 0) {
            record.u16(0x0001).u16(zip64_data);
            if (size64) record.u64(entry.size).u64(entry.size);
            if (offset64) record.u64(entry.header_offset);
        }
        if (entry.has_time) record.text(extended_timestamp(entry.modified).bytes());
        if (auto written = out.write(record); !written) return written;
        auto next = add_offset(position, 46ull + entry.name.size() + extra_length);
        if (!next) return base::fail(next.error());
        position = *next;
    }
    const std::uint64_t directory_size = position - directory_start;
    const std::uint64_t count = entries.size();
    if (directory_start >= kMax32 || directory_size >= kMax32 || count >= kMaxEntries16) {
        Record zip64_end;
        zip64_end.u32(0x06064b50)
            .u64(44)
            .u16(0x032D)
            .u16(45)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(directory_size)
            .u64(directory_start);
        zip64_end.u32(0x07064b50).u32(0).u64(position).u32(1);
        if (auto written = out.write(zip64_end); !written) return written;
    }
    Record end;
    end.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(static_cast<std::uint16_t>(std::min(count, kMaxEntries16)))
        .u16(static_cast<std::uint16_t>(std::min(count, kMaxEntries16)))
        .u32(capped32(directory_size))
        .u32(capped32(directory_start))
        .u16(0);
    if (auto written = out.write(end); !written) return written;
    return out.flush();
}

Status write_zip_archive(ArchiveOutput& out, const std::vector<std::string>& sources, char* buffer,
                         const SourceReader& reader) {
    EntryNames names(sources.size());
    std::vector<ZipEntry> entries;
    entries.reserve(sources.size());
    for (const auto& source : sources) {
        auto entry = write_entry(out, source, names, buffer, reader);
        if (!entry) return base::fail(entry.error());
        entries.push_back(std::move(*entry));
    }
    return write_central_directory(out, entries);
}

std::string read_error(std::size_t index, std::string_view what) {
    return "The item " + std::to_string(index) + " of items " + std::string(what);
}

}  // namespace

// --- page arguments -------------------------------------------------------------

Result<std::vector<DownloadSource>> read_download_sources(const Json& items, std::string_view pointer,
                                                          std::span<const std::string> repeated) {
    if (!items.is_array()) return base::fail("The items must be a list.");
    std::vector<DownloadSource> sources;
    sources.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& item = items[i];
        if (item.is_array()) {
            if (item.size() != 2 || !item[0].is_string() || !item[1].is_string())
                return base::fail(read_error(i, "must be [cwd, relativePath], two texts."));
            sources.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
            continue;
        }
        if (!item.is_object()) return base::fail(read_error(i, "must be an object or a list of two texts."));
        DownloadSource source;
        for (auto [key, field] :
             {std::pair<const char*, std::string*>{"cwd", &source.cwd}, {"relativePath", &source.relative_path}}) {
            const std::string member = std::string(pointer) + "/" + std::to_string(i) + "/" + key;
            if (std::ranges::find(repeated, member) != repeated.end())
                return base::fail(read_error(i, "has the member \"" + std::string(key) + "\" more than once."));
            auto found = item.find(key);
            if (found == item.end()) return base::fail(read_error(i, "needs \"" + std::string(key) + "\"."));
            if (!found->is_string())
                return base::fail(read_error(i, "must have a text as \"" + std::string(key) + "\"."));
            *field = found->get<std::string>();
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

Result<std::vector<std::string>> resolve_download_sources(const std::vector<DownloadSource>& sources) {
    if (sources.empty()) return base::fail(std::string(NOTHING_TO_DOWNLOAD));
    std::vector<std::string> paths;
    paths.reserve(sources.size());
    std::unordered_set<std::string> kept;
    kept.reserve(sources.size());
    for (const auto& source : sources) {
        auto path = resolve_within(source.cwd, source.relative_path);
        if (!path) return base::fail(path.error());
        struct stat info {};
        if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return base::fail("Could not download " + shown(*path) + ".");
        // Canonical paths name one file by one text, so equal texts are
        // equal paths.
        if (!kept.insert(*path).second) continue;
        paths.push_back(std::move(*path));
    }
    return paths;
}

// --- names ------------------------------------------------------------------------

std::string truncate_utf8_bytes(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::string archive_base_name(const std::optional<std::string>& archive_name) {
    if (!archive_name) return std::string(DEFAULT_ARCHIVE_NAME);
    // a. Runs of separators become one space; none before the first other
    // character.
    std::string spaced;
    spaced.reserve(archive_name->size());
    const std::string_view given = *archive_name;
    bool pending_space = false;
    for (std::size_t at = 0; at < given.size();) {
        const std::size_t start = at;
        const std::int32_t c = base::next_code_point(given, at);
        if (c >= 0 && archive_name_separator(c)) {
            pending_space = !spaced.empty();
            continue;
        }
        if (pending_space) spaced += ' ';
        pending_space = false;
        if (c < 0)
            spaced += "\xEF\xBF\xBD";
        else
            spaced.append(given.substr(start, at - start));
    }
    if (pending_space) spaced += ' ';
    std::string_view name = trim_white(spaced);                  // b
    name = trim_dots(name, true, false);                         // c
    if (ends_with_zip(name)) name.remove_suffix(4);              // d
    name = trim_white(name);                                     // e
    std::string cut = truncate_utf8_bytes(name, 200);            // f
    name = trim_dots(trim_white(cut), true, true);               // g, h
    if (name.empty()) return std::string(DEFAULT_ARCHIVE_NAME);  // i
    return std::string(name);
}

EntryNames::EntryNames(std::size_t expected) { used_.reserve(expected); }

Result<std::string> EntryNames::take(std::string_view file_name) {
    std::string name = shown(file_name);
    for (char& c : name) {
        if (c == '\0' || c == '/' || c == '\\') c = '_';
    }
    // Every candidate of this name before the remembered one is in use
    // already, and stays so: the set of used names only grows.
    std::uint32_t& next = next_try_[name];
    const NameParts parts = split_name(name);
    for (std::uint32_t k = next; k < kNameTries; ++k) {
        std::string candidate;
        if (k == 0 && name.size() < 256) {
            candidate = name;
        } else {
            const std::string suffix = k == 0 ? std::string() : " (" + std::to_string(k + 1) + ")";
            std::string tail = suffix;
            if (parts.extension && suffix.size() + parts.extension->size() + 1 < kLongestName)
                tail += "." + std::string(*parts.extension);
            const std::size_t room = tail.size() >= kLongestName ? 0 : kLongestName - tail.size();
            const std::string stem = truncate_utf8_bytes(parts.stem, room);
            candidate = std::string(trim_end_white(stem)) + tail;
        }
        auto lower = lower_case(candidate);
        if (!lower) return base::fail(lower.error());
        if (used_.insert(std::move(*lower)).second) {
            next = k + 1;
            return candidate;
        }
    }
    next = kNameTries;
    return base::fail(std::string(TOO_MANY_SAME_NAMES));
}

// --- times ------------------------------------------------------------------------

DosStamp dos_stamp(std::optional<std::int64_t> seconds) {
    DosStamp stamp;
    if (!seconds || *seconds < 0) return stamp;
    if (*seconds <= std::int64_t{0xFFFFFFFF}) stamp.unix_seconds = static_cast<std::uint32_t>(*seconds);
    const std::time_t when = static_cast<std::time_t>(*seconds);
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return stamp;
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    const int second = std::clamp(local.tm_sec, 0, 59);
    stamp.time = static_cast<std::uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + second / 2);
    stamp.date = static_cast<std::uint16_t>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
    return stamp;
}

// --- the archive ------------------------------------------------------------------

Result<std::string> place_download_zip(const std::string& downloads, const std::vector<std::string>& sources,
                                       const std::optional<std::string>& archive_name, const SourceReader& reader) {
    auto created = create_free(downloads, archive_base_name(archive_name) + ".zip");
    if (!created) {
        switch (created.error().kind) {
            case CreateFailure::Kind::permission:
                return base::fail(permission_sentence(downloads));
            case CreateFailure::Kind::exhausted:
                return base::fail(std::string(NAMES_EXHAUSTED));
            case CreateFailure::Kind::no_folder:
                return base::fail(no_folder_sentence(created.error().error_number));
            case CreateFailure::Kind::system:
                return base::fail("Could not create download archive: " + os_error(created.error().error_number));
        }
    }
    // One zero-filled read buffer for the whole archive.
    auto buffer = std::make_unique<char[]>(kReadChunk);
    Status written = [&]() -> Status {
        ArchiveOutput out(created->fd.get());
        return write_zip_archive(out, sources, buffer.get(), reader);
    }();
    if (written && ::close(created->fd.release()) != 0 && errno != EINTR) written = base::fail(os_error(errno));
    if (!written) {
        created->fd.reset();
        (void)::unlink(created->path.c_str());
        return base::fail("Could not create download archive: " + written.error());
    }
    return std::move(created->path);
}

}  // namespace wynd::files
