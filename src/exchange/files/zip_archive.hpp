#pragma once
// Several items of the Folder downloaded at once as one ZIP archive in the
// Downloads folder. Every source is a stored (uncompressed) entry with a
// UTF-8 name, written in one pass: each local header goes out with
// placeholders, the bytes are copied while their CRC-32 is computed, and the
// writer seeks back to fill in the CRC and the sizes, so no data
// descriptors are needed (the output is a seekable file). Sizes and offsets
// of 4 GiB and more go to ZIP64 fields, modification times also to the
// extended-timestamp field (0x5455). Any failure removes the partial
// archive.
//
// Everything here blocks on the disk: callers run it on the blocking pool.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "exchange/files/downloads.hpp"

namespace wynd::files {

inline constexpr std::string_view NOTHING_TO_DOWNLOAD = "Nothing to download.";
inline constexpr std::string_view DEFAULT_ARCHIVE_NAME = "Wynd downloads";
inline constexpr std::string_view TOO_MANY_SAME_NAMES = "Too many files with the same name.";
inline constexpr std::string_view NAME_TOO_LONG = "File name is too long for a ZIP archive.";
inline constexpr std::string_view GREW_PAST_4_GIB = "File grew past 4 GiB while archiving.";
inline constexpr std::string_view SIZE_OVERFLOW = "Archive size overflow.";
inline constexpr std::string_view OFFSET_OVERFLOW = "Archive offset overflow.";

// One item of `download_items`: a Folder item address.
struct DownloadSource {
    std::string cwd;
    std::string relative_path;
};

// The `items` argument: a list whose entries are objects with the texts
// `cwd` and `relativePath` (other members ignored, a missing one or one
// given twice refused) or two-element lists of those texts in that order.
// `repeated` holds the JSON pointers of members given twice (as
// base::json::parse_tracked reports them) and `pointer` is the list's own
// pointer among them ("/items" in a command's arguments).
Result<std::vector<DownloadSource>> read_download_sources(const nlohmann::ordered_json& items,
                                                          std::string_view pointer = "",
                                                          std::span<const std::string> repeated = {});

// Every item resolved inside its Folder, each a regular file (links
// followed), kept once in first-seen order.
Result<std::vector<std::string>> resolve_download_sources(const std::vector<DownloadSource>& sources);

// The longest prefix of whole characters of `text` (valid UTF-8) whose
// length is at most `limit` bytes.
std::string truncate_utf8_bytes(std::string_view text, std::size_t limit);

// The archive's base name (without ".zip") from the page's `archiveName`.
std::string archive_base_name(const std::optional<std::string>& archive_name);

// MS-DOS time and date of a modification time (local time), and the
// extended timestamp's value when it has one.
struct DosStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0x0021;
    std::optional<std::uint32_t> unix_seconds;
};
// `seconds` since 1970-01-01 00:00:00 UTC; none when unknown.
DosStamp dos_stamp(std::optional<std::int64_t> seconds);

// The entries' names: unique in the archive without regard to letter case
// (full Unicode lower case), "stem (k+1).ext" on a clash, at most 255
// bytes when shortened. Remembers, per sanitized name, the next k to try,
// so many files of one name cost no more than as many distinct names.
class EntryNames {
public:
    explicit EntryNames(std::size_t expected = 0);

    // The name of the next entry for a source file named `file_name`.
    Result<std::string> take(std::string_view file_name);

private:
    std::unordered_set<std::string> used_;
    std::unordered_map<std::string, std::uint32_t> next_try_;
};

// Writes the archive of `sources` (resolved regular files) into
// `downloads` under a free name ("{base}.zip", "{base} (2).zip", …) and
// returns its path.
Result<std::string> place_download_zip(const std::string& downloads, const std::vector<std::string>& sources,
                                       const std::optional<std::string>& archive_name, const SourceReader& reader = {});

}  // namespace wynd::files
