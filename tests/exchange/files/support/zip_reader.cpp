#include "exchange/files/support/zip_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace wynd::testing {
namespace {

class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        size_ = static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END));
    }
    ~File() { ::close(fd_); }
    std::uint64_t size() const { return size_; }
    std::string bytes(std::uint64_t at, std::size_t count) const {
        std::string out(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::pread(fd_, out.data() + got, count - got, static_cast<off_t>(at + got));
            if (n <= 0) throw std::runtime_error("short read at " + std::to_string(at));
            got += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// Reads numbers one after another.
class Cursor {
public:
    explicit Cursor(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t take(std::size_t width) {
        if (at_ + width > bytes_.size()) throw std::runtime_error("record too short");
        auto value = little_endian(std::string_view(bytes_).substr(at_, width));
        at_ += width;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

std::vector<ExtraField> extra_fields(std::string_view bytes) {
    std::vector<ExtraField> fields;
    while (!bytes.empty()) {
        if (bytes.size() < 4) throw std::runtime_error("truncated extra field");
        const auto tag = static_cast<std::uint16_t>(little_endian(bytes.substr(0, 2)));
        const auto size = static_cast<std::size_t>(little_endian(bytes.substr(2, 2)));
        if (bytes.size() < 4 + size) throw std::runtime_error("extra field longer than its room");
        fields.push_back({tag, std::string(bytes.substr(4, size))});
        bytes.remove_prefix(4 + size);
    }
    return fields;
}

LocalHeader local_header(const File& file, std::uint64_t at) {
    Cursor c(file.bytes(at, 30));
    if (c.u32() != 0x04034b50) throw std::runtime_error("no local header at " + std::to_string(at));
    LocalHeader h;
    h.needed = c.u16();
    h.flags = c.u16();
    h.method = c.u16();
    h.time = c.u16();
    h.date = c.u16();
    h.crc = c.u32();
    h.compressed = c.u32();
    h.uncompressed = c.u32();
    const auto name_length = c.u16();
    const auto extra_length = c.u16();
    h.name = file.bytes(at + 30, name_length);
    h.extra = extra_fields(file.bytes(at + 30 + name_length, extra_length));
    return h;
}

}  // namespace

std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::optional<std::string> extra_data(const std::vector<ExtraField>& fields, std::uint16_t tag) {
    for (const auto& field : fields)
        if (field.tag == tag) return field.data;
    return std::nullopt;
}

ZipRead read_zip(const std::string& path) {
    File file(path);
    ZipRead zip;
    zip.file_size = file.size();
    if (file.size() < 22) throw std::runtime_error("too short for an end record");
    // No comment is written, so the end record is the last 22 bytes.
    const std::uint64_t end_at = file.size() - 22;
    Cursor end(file.bytes(end_at, 22));
    if (end.u32() != 0x06054b50) throw std::runtime_error("no end record in the last 22 bytes");
    zip.disk = end.u16();
    zip.directory_disk = end.u16();
    zip.entries_here = end.u16();
    zip.entry_count = end.u16();
    zip.directory_size = end.u32();
    zip.directory_offset = end.u32();
    zip.comment_length = end.u16();

    std::uint64_t directory_offset = zip.directory_offset;
    std::uint64_t count = zip.entry_count;
    if (end_at >= 20 && little_endian(file.bytes(end_at - 20, 4)) == 0x07064b50) {
        Cursor locator(file.bytes(end_at - 20, 20));
        locator.u32();
        Zip64End z;
        z.locator_disk = locator.u32();
        z.record_offset = locator.u64();
        z.disks = locator.u32();
        Cursor record(file.bytes(z.record_offset, 56));
        if (record.u32() != 0x06064b50) throw std::runtime_error("no ZIP64 end record where the locator points");
        z.record_size = record.u64();
        z.made_by = record.u16();
        z.needed = record.u16();
        z.disk = record.u32();
        z.directory_disk = record.u32();
        z.entries_here = record.u64();
        z.entries = record.u64();
        z.directory_size = record.u64();
        z.directory_offset = record.u64();
        directory_offset = z.directory_offset;
        count = z.entries;
        zip.zip64 = z;
    }
    std::uint64_t at = directory_offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        Cursor c(file.bytes(at, 46));
        if (c.u32() != 0x02014b50) throw std::runtime_error("no central record at " + std::to_string(at));
        CentralRecord r;
        r.made_by = c.u16();
        r.needed = c.u16();
        r.flags = c.u16();
        r.method = c.u16();
        r.time = c.u16();
        r.date = c.u16();
        r.crc = c.u32();
        r.compressed = c.u32();
        r.uncompressed = c.u32();
        const auto name_length = c.u16();
        const auto extra_length = c.u16();
        r.comment_length = c.u16();
        r.disk = c.u16();
        r.internal = c.u16();
        r.external = c.u32();
        r.offset = c.u32();
        r.name = file.bytes(at + 46, name_length);
        r.extra = extra_fields(file.bytes(at + 46 + name_length, extra_length));
        r.local_offset = r.offset;
        if (r.offset == 0xFFFFFFFF) {
            auto zip64 = extra_data(r.extra, 0x0001);
            if (!zip64 || zip64->size() < 8) throw std::runtime_error("offset 0xFFFFFFFF without a ZIP64 offset");
            r.local_offset = little_endian(zip64->substr(zip64->size() - 8));
        }
        r.local = local_header(file, r.local_offset);
        zip.entries.push_back(std::move(r));
        at += 46 + name_length + extra_length;
    }
    if (at != directory_offset + (zip.zip64 ? zip.zip64->directory_size : zip.directory_size))
        throw std::runtime_error("the central directory's size does not match its records");
    return zip;
}

std::pair<std::string, int> run_command(const std::string& command_line) {
    FILE* pipe = ::popen((command_line + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"(popen failed)", -1};
    std::string output;
    std::array<char, 65536> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

nlohmann::json python_zipfile(const std::string& path, bool with_entries, bool test, const std::string& tz) {
    static const char* script = R"PY(
import json, sys, zipfile
path, with_entries, test = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "1"
with zipfile.ZipFile(path) as z:
    out = {"count": len(z.infolist())}
    if test:
        out["bad"] = z.testzip()
    if with_entries:
        out["entries"] = [{"name": i.filename, "flags": i.flag_bits, "system": i.create_system,
                           "made": i.create_version, "needed": i.extract_version, "extra": i.extra.hex(),
                           "date_time": list(i.date_time), "size": i.file_size, "compressed": i.compress_size,
                           "crc": i.CRC, "offset": i.header_offset} for i in z.infolist()]
print(json.dumps(out))
)PY";
    const std::string script_path = path + ".check.py";
    {
        FILE* out = std::fopen(script_path.c_str(), "w");
        std::fputs(script, out);
        std::fclose(out);
    }
    auto quoted = [](const std::string& text) {
        std::string q = "'";
        for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const std::string env = tz.empty() ? "" : "TZ=" + quoted(tz) + " ";
    auto [output, status] = run_command(env + "python3 " + quoted(script_path) + " " + quoted(path) + " " +
                                        (with_entries ? "1" : "0") + " " + (test ? "1" : "0"));
    ::unlink(script_path.c_str());
    if (status != 0) return nlohmann::json{{"error", output}};
    return nlohmann::json::parse(output);
}

}  // namespace wynd::testing
