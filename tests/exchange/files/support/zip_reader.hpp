#pragma once
// Our own reader of the ZIP records the archive writer produces, field by
// field, so tests can hold every byte to the format; and the outside
// readers (unzip, zipinfo, Python's zipfile, bsdtar) run on the same file.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd::testing {

// One extra field: its tag and data bytes.
struct ExtraField {
    std::uint16_t tag = 0;
    std::string data;
};

struct LocalHeader {
    std::uint16_t needed = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, compressed = 0, uncompressed = 0;
    std::string name;
    std::vector<ExtraField> extra;
};

struct CentralRecord {
    std::uint16_t made_by = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, compressed = 0, uncompressed = 0;
    std::uint16_t comment_length = 0, disk = 0, internal = 0;
    std::uint32_t external = 0, offset = 0;
    std::string name;
    std::vector<ExtraField> extra;
    // The local header's offset, from the ZIP64 field when the 32-bit one
    // is 0xFFFFFFFF; and the local header found there.
    std::uint64_t local_offset = 0;
    LocalHeader local;
};

struct Zip64End {
    std::uint64_t record_size = 0;
    std::uint16_t made_by = 0, needed = 0;
    std::uint32_t disk = 0, directory_disk = 0;
    std::uint64_t entries_here = 0, entries = 0, directory_size = 0, directory_offset = 0;
    // The locator's fields.
    std::uint32_t locator_disk = 0, disks = 0;
    std::uint64_t record_offset = 0;
};

struct ZipRead {
    std::vector<CentralRecord> entries;
    std::optional<Zip64End> zip64;
    std::uint16_t disk = 0, directory_disk = 0, entries_here = 0, entry_count = 0, comment_length = 0;
    std::uint32_t directory_size = 0, directory_offset = 0;
    std::uint64_t file_size = 0;
};

// Reads the archive at `path`; throws std::runtime_error when its records
// are not where they must be.
ZipRead read_zip(const std::string& path);

// The data of the extra field `tag`, if present.
std::optional<std::string> extra_data(const std::vector<ExtraField>& fields, std::uint16_t tag);

// Little-endian numbers out of bytes.
std::uint64_t little_endian(std::string_view bytes);

// Runs a shell command line; its standard output and error, and its exit
// status.
std::pair<std::string, int> run_command(const std::string& command_line);

// Python's zipfile on the archive: {"bad": testzip()'s answer, "count": n,
// "entries": [{"name","flags","system","made","needed","extra" (hex),
// "date_time","size","compressed","crc","offset"},…]} (entries only when
// `with_entries`; testzip only when `test`).
nlohmann::json python_zipfile(const std::string& path, bool with_entries = true, bool test = true,
                              const std::string& tz = "");

}  // namespace wynd::testing
