// ZIP archives of Folder items, each read back by our own byte reader and
// by the outside readers (unzip -t, zipinfo -v, Python's zipfile, bsdtar).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "exchange/files/support/files_app.hpp"
#include "exchange/files/support/zip_reader.hpp"
#include "exchange/files/zip_archive.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The local time zone for the life of the object.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone) : env_("TZ", zone) { ::tzset(); }
    ~ScopedTz() { ::tzset(); }

private:
    ScopedEnv env_;
};

std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return ::timegm(&t);
}

void set_mtime(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string timestamp_field(std::uint32_t seconds) { return std::string("\x01", 1) + le32(seconds); }

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::size_t count_of(const std::string& text, const std::string& pattern) {
    std::size_t count = 0;
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++count;
    return count;
}

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

std::vector<std::string> folder_listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// unzip -t, zipinfo -v and bsdtar -tvf all accept the archive; what they
// printed, for further checks.
struct ToolViews {
    std::string zipinfo;
    std::string bsdtar;
};

ToolViews outside_readers_accept(const std::string& path) {
    ToolViews views;
    auto [tested, tested_status] = run_command("unzip -tq " + shell_quoted(path));
    EXPECT_EQ(tested_status, 0) << tested;
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    auto [info, info_status] = run_command("zipinfo -v " + shell_quoted(path));
    EXPECT_EQ(info_status, 0) << info;
    views.zipinfo = info;
    auto [listed, listed_status] = run_command("bsdtar -tvf " + shell_quoted(path));
    EXPECT_EQ(listed_status, 0) << listed;
    views.bsdtar = listed;
    return views;
}

class ZipArchives : public ::testing::Test {
protected:
    void SetUp() override { folder_ = fs::canonical(app_.dir.path()) / "Folder"; }

    Json source(const std::string& relative) const { return {{"cwd", folder_.string()}, {"relativePath", relative}}; }
    std::string in_downloads(const std::string& name) const { return (app_.downloads() / name).string(); }

    FilesApp app_;
    fs::path folder_;
};

TEST_F(ZipArchives, WritesStoredEntriesEveryReaderAccepts) {
    ScopedTz tz("UTC");
    const std::int64_t when = utc(2024, 3, 5, 14, 7, 9);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha"}, {"sub/A.TXT", "ALPHA, upper"}, {"empty.txt", ""}, {"odd/back\\slash.txt", "back"}};
    for (const auto& [name, bytes] : files) {
        write_file(folder_ / name, bytes);
        set_mtime(folder_ / name, when);
    }
    // A backslash in a relative path escapes the Folder; a link may still
    // lead to such a file, whose entry name then has "_" for it.
    EXPECT_EQ(
        app_.call("download_items", {{"items", Json::array({Json::array({folder_.string(), "odd/back\\slash.txt"})})}}),
        (Json{{"err", "Path escapes the Folder."}}));
    EXPECT_TRUE(folder_listing(app_.downloads()).empty());
    fs::create_directories(folder_ / "more");
    fs::create_symlink("../odd/back\\slash.txt", folder_ / "more/slash.txt");

    // Objects (other members ignored) and two-element lists; the repeated
    // item is archived once.
    Json items = Json::array();
    items.push_back(source("a.txt"));
    items.push_back({{"cwd", folder_.string()}, {"relativePath", "sub/A.TXT"}, {"note", 1}});
    items.push_back(Json::array({folder_.string(), "./a.txt"}));
    items.push_back(source("empty.txt"));
    items.push_back(source("more/slash.txt"));

    const std::string archive = in_downloads("Wynd downloads.zip");
    EXPECT_EQ(app_.call("download_items", {{"items", items}, {"archiveName", nullptr}}), (Json{{"ok", archive}}));
    EXPECT_EQ(app_.desktop().workspace().noted_downloads(), std::vector<std::string>{archive});

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", "alpha"}, {"A (2).TXT", "ALPHA, upper"}, {"empty.txt", ""}, {"back_slash.txt", "back"}};
    const ZipRead zip = read_zip(archive);
    ASSERT_EQ(zip.entries.size(), expected.size());
    std::uint64_t offset = 0;
    const std::uint16_t dos_time = 14 * 2048 + 7 * 32 + 9 / 2;
    const std::uint16_t dos_date = (2024 - 1980) * 512 + 3 * 32 + 5;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const auto& e = zip.entries[i];
        const auto& [name, bytes] = expected[i];
        EXPECT_EQ(e.name, name);
        EXPECT_EQ(e.made_by, 0x0314);
        EXPECT_EQ(e.needed, 20);
        EXPECT_EQ(e.flags, 0x0800);
        EXPECT_EQ(e.method, 0);
        EXPECT_EQ(e.time, dos_time);
        EXPECT_EQ(e.date, dos_date);
        EXPECT_EQ(e.crc, crc_of(bytes));
        EXPECT_EQ(e.compressed, bytes.size());
        EXPECT_EQ(e.uncompressed, bytes.size());
        EXPECT_EQ(e.comment_length, 0);
        EXPECT_EQ(e.internal, 0);
        EXPECT_EQ(e.external, 0x81A40000u);
        EXPECT_EQ(e.offset, offset);
        ASSERT_EQ(e.extra.size(), 1u);
        EXPECT_EQ(e.extra[0].tag, 0x5455);
        EXPECT_EQ(e.extra[0].data, timestamp_field(static_cast<std::uint32_t>(when)));
        // The local header carries the same, filled in after the data.
        EXPECT_EQ(e.local.needed, 20);
        EXPECT_EQ(e.local.flags, 0x0800);
        EXPECT_EQ(e.local.time, dos_time);
        EXPECT_EQ(e.local.date, dos_date);
        EXPECT_EQ(e.local.crc, crc_of(bytes));
        EXPECT_EQ(e.local.compressed, bytes.size());
        EXPECT_EQ(e.local.uncompressed, bytes.size());
        EXPECT_EQ(e.local.name, name);
        ASSERT_EQ(e.local.extra.size(), 1u);
        EXPECT_EQ(e.local.extra[0].data, timestamp_field(static_cast<std::uint32_t>(when)));
        offset += 30 + name.size() + 9 + bytes.size();
    }
    EXPECT_FALSE(zip.zip64);
    EXPECT_EQ(zip.entries_here, 4);
    EXPECT_EQ(zip.entry_count, 4);
    EXPECT_EQ(zip.directory_offset, offset);
    EXPECT_EQ(zip.file_size, zip.directory_offset + zip.directory_size + 22);

    const ToolViews views = outside_readers_accept(archive);
    EXPECT_EQ(count_of(views.zipinfo, "minimum software version required to extract:   2.0"), 4u);
    EXPECT_EQ(count_of(views.zipinfo, "extended local header:                          no"), 4u);
    EXPECT_EQ(count_of(views.zipinfo, "A subfield with ID 0x5455 (universal time) and 5 data bytes."), 4u);
    for (const auto& [name, bytes] : expected) EXPECT_NE(views.bsdtar.find(name), std::string::npos) << views.bsdtar;

    const Json python = python_zipfile(archive, true, true, "UTC");
    ASSERT_FALSE(python.contains("error")) << python.dump();
    EXPECT_TRUE(python["bad"].is_null());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& info = python["entries"][i];
        EXPECT_EQ(info["name"], expected[i].first);
        EXPECT_EQ(info["flags"].get<int>() & 0x0800, 0x0800);
        EXPECT_EQ(info["system"], 3);
        EXPECT_EQ(info["made"], 20);
        EXPECT_EQ(info["needed"], 20);
        EXPECT_EQ(info["extra"], "55540500" + hex(timestamp_field(static_cast<std::uint32_t>(when))));
        EXPECT_EQ(info["date_time"], Json::array({2024, 3, 5, 14, 7, 8}));
        EXPECT_EQ(info["size"], expected[i].second.size());
        EXPECT_EQ(info["crc"], crc_of(expected[i].second));
    }

    // The next archive of the same name takes the next free name.
    EXPECT_EQ(app_.call("download_items", {{"items", items}}), (Json{{"ok", in_downloads("Wynd downloads (2).zip")}}));
}

TEST_F(ZipArchives, RefusesBeforeCreatingAnything) {
    write_file(folder_ / "a.txt", "a");
    fs::create_directories(folder_ / "folder");
    const std::string F = folder_.string();
    struct Case {
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {{{"items", Json::array()}}, "Nothing to download."},
        {{{"items", Json::array({source("a.txt"), source("folder")})}}, "Could not download " + F + "/folder."},
        {{{"items", Json::array({source("a.txt"), source("")})}}, "Could not download " + F + "."},
        {{{"items", Json::array({source("missing.txt")})}}, "Could not read missing.txt: No such file or directory"},
        {{{"items", Json::array({source("a.txt")})}, {"archiveName", 7}},
         "The argument archiveName of the command download_items must be a text."},
        {{{"archiveName", "x"}}, "The command download_items needs the argument items."},
        {{{"items", "a.txt"}},
         "The argument items of the command download_items is not valid: The items must be a list."},
        {{{"items", Json::array({{{"cwd", F}}})}},
         "The argument items of the command download_items is not valid: The item 0 of items needs \"relativePath\"."},
        {{{"items", Json::array({source("a.txt"), {{"cwd", F}, {"relativePath", 3}}})}},
         "The argument items of the command download_items is not valid: The item 1 of items must have a text as "
         "\"relativePath\"."},
        {{{"items", Json::array({Json::array({F})})}},
         "The argument items of the command download_items is not valid: The item 0 of items must be [cwd, "
         "relativePath], two texts."},
        {{{"items", Json::array({Json::array({F, "a.txt", "b.txt"})})}},
         "The argument items of the command download_items is not valid: The item 0 of items must be [cwd, "
         "relativePath], two texts."},
        {{{"items", Json::array({7})}},
         "The argument items of the command download_items is not valid: The item 0 of items must be an object or a "
         "list of two texts."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_.call("download_items", c.args), (Json{{"err", c.error}})) << c.args.dump();
    EXPECT_TRUE(folder_listing(app_.downloads()).empty());
    EXPECT_TRUE(app_.desktop().workspace().noted_downloads().empty());

    // A member given twice is refused, as the strict reader reports it.
    auto read = base::json::parse_tracked(R"([{"cwd":"/a","relativePath":"x","cwd":"/b"}])");
    ASSERT_TRUE(read);
    EXPECT_EQ(files::read_download_sources(read->value, "", read->repeated).error(),
              "The item 0 of items has the member \"cwd\" more than once.");
}

TEST(ZipArchiveNames, BuildsTheBaseNameStepByStep) {
    const std::string two_hundred = std::string(199, 'n') + "\xC3\xA9";  // 201 bytes, é across the cut
    struct Case {
        std::optional<std::string> given;
        std::string base;
    };
    const Case cases[] = {
        {std::nullopt, "Wynd downloads"},
        {"", "Wynd downloads"},
        {"  /:*?\"<>|\\ \t\r\n", "Wynd downloads"},
        {"Q3 report.ZIP", "Q3 report"},
        {"a/b:c", "a b c"},
        {"a  //  b", "a b"},
        {"/leading", "leading"},
        {"trailing/", "trailing"},
        {".zip", "zip"},
        {"..notes..", "notes"},
        {"notes.zip.zip", "notes.zip"},
        {"report .zip", "report"},
        // Dots go only after the white space around them went.
        {". . .", " "},
        {". x .", "x "},
        // Controls, the C1 range and every Unicode white space separate.
        {std::string("a\x7f") + "b\xC2\x85" + "c\xE3\x80\x80" + "d\xE2\x80\xA8" + "e", "a b c d e"},
        // U+200B is not white space and passes through.
        {std::string("a\xE2\x80\x8B") + "b", std::string("a\xE2\x80\x8B") + "b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {two_hundred, std::string(199, 'n')},
        {std::string(198, 'n') + " " + "\xC3\xA9", std::string(198, 'n')},
        {std::string(199, 'n') + ".zip", std::string(199, 'n')},
    };
    for (const auto& c : cases) EXPECT_EQ(files::archive_base_name(c.given), c.base) << c.given.value_or("(none)");

    EXPECT_EQ(files::truncate_utf8_bytes("abc", 3), "abc");
    EXPECT_EQ(files::truncate_utf8_bytes("abc", 2), "ab");
    EXPECT_EQ(files::truncate_utf8_bytes("a\xF0\x9F\x98\x80", 4), "a");
    EXPECT_EQ(files::truncate_utf8_bytes("a\xF0\x9F\x98\x80", 5), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(files::truncate_utf8_bytes("\xC3\xA9", 0), "");
}

TEST_F(ZipArchives, TheArchiveNameOnDisk) {
    write_file(folder_ / "a.txt", "a");
    const std::string multi = std::string(199, 'n') + "\xC3\xA9";
    struct Case {
        Json name;
        std::string file;
    };
    const Case cases[] = {
        {" / : ", "Wynd downloads.zip"},
        {multi, std::string(199, 'n') + ".zip"},
        {"Q3 report.ZIP", "Q3 report.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_.call("download_items", {{"items", Json::array({source("a.txt")})}, {"archiveName", c.name}}),
                  (Json{{"ok", in_downloads(c.file)}}));
}

TEST(ZipEntryNames, UniqueWithoutRegardToCaseAndAtMost255Bytes) {
    const std::string x300 = std::string(296, 'x') + ".txt";
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    struct Case {
        std::string file;
        std::string entry;  // or "!" and the error
    };
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"A.TXT", "A (2).TXT"},
        {"a (3).txt", "a (3).txt"},
        {"a.txt", "a (4).txt"},
        {"a\\b.txt", "a_b.txt"},
        {"a/b.txt", "a_b (2).txt"},
        {std::string("n\0l", 3), "n_l"},
        {"bad\xff", "bad\xEF\xBF\xBD"},
        // Full lower case: a capital sigma at the end of a word lowers to ς,
        // elsewhere to σ.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
        {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 (2)"},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.txt", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.txt"},
        {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.txt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83 (2).txt"},
        {".profile", ".profile"},
        {".PROFILE", ".PROFILE (2)"},
        // 300 bytes: the stem loses its end, the extension stays.
        {x300, std::string(251, 'x') + ".txt"},
        {x300, std::string(247, 'x') + " (2).txt"},
        {std::string(255, 'y'), std::string(255, 'y')},
        // 256 bytes are cut to 255, which that name already has.
        {std::string(256, 'y'), std::string(251, 'y') + " (2)"},
        // White space at the cut goes; a character is never split.
        {std::string(250, 'w') + std::string(10, ' ') + ".txt", std::string(250, 'w') + ".txt"},
        {accents + ".txt", accents.substr(0, 250) + ".txt"},
        // An extension too long to keep is dropped.
        {"s." + std::string(300, 'e'), "s"},
    };
    files::EntryNames names;
    for (const auto& c : cases) {
        auto taken = names.take(c.file);
        EXPECT_EQ(taken ? *taken : "!" + taken.error(), c.entry) << c.file.substr(0, 40);
    }
}

TEST(ZipEntryNames, OneHundredThousandOfOneNameThenTooMany) {
    files::EntryNames names(100'001);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(names.take("index.js"), "index.js");
    EXPECT_EQ(names.take("index.js"), "index (2).js");
    for (int k = 2; k < 99'999; ++k) ASSERT_TRUE(names.take("index.js"));
    EXPECT_EQ(names.take("INDEX.js"), "INDEX (100000).js");
    EXPECT_EQ(names.take("index.js").error(), "Too many files with the same name.");
    EXPECT_EQ(names.take("index.js").error(), "Too many files with the same name.");
    EXPECT_EQ(names.take("other.js"), "other.js");
    // Each name takes a few probes, not one per earlier file of that name.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ZipTimes, DosStampsAreLocalTimeWithTheExtendedTimestampBelow2To32) {
    struct Case {
        const char* zone;
        std::optional<std::int64_t> seconds;
        std::uint16_t time;
        std::uint16_t date;
        std::optional<std::uint32_t> unix_seconds;
    };
    const std::int64_t t1975 = utc(1975, 6, 15, 12, 34, 57);
    const std::int64_t t2024 = utc(2024, 12, 31, 23, 59, 59);
    const std::int64_t t2106 = 0x100000000LL;  // 2106-02-07 06:28:16 UTC
    const Case cases[] = {
        {"UTC", std::nullopt, 0, 0x0021, std::nullopt},
        {"UTC", utc(1965, 6, 15, 12, 0, 0), 0, 0x0021, std::nullopt},
        {"UTC", -1, 0, 0x0021, std::nullopt},
        {"UTC", 0, 0, 1 * 32 + 1, 0u},
        {"UTC", t1975, 12 * 2048 + 34 * 32 + 28, 6 * 32 + 15, static_cast<std::uint32_t>(t1975)},
        {"Asia/Tokyo", t1975, 21 * 2048 + 34 * 32 + 28, 6 * 32 + 15, static_cast<std::uint32_t>(t1975)},
        {"Asia/Tokyo", 0, 9 * 2048, 1 * 32 + 1, 0u},
        {"UTC", t2024, 23 * 2048 + 59 * 32 + 29, 44 * 512 + 12 * 32 + 31, static_cast<std::uint32_t>(t2024)},
        {"Asia/Tokyo", t2024, 8 * 2048 + 59 * 32 + 29, 45 * 512 + 1 * 32 + 1, static_cast<std::uint32_t>(t2024)},
        {"UTC", t2106 - 1, 6 * 2048 + 28 * 32 + 7, 126 * 512 + 2 * 32 + 7, 0xFFFFFFFFu},
        {"UTC", t2106, 6 * 2048 + 28 * 32 + 8, 126 * 512 + 2 * 32 + 7, std::nullopt},
        {"UTC", utc(2200, 5, 6, 7, 8, 10), 7 * 2048 + 8 * 32 + 5, 127 * 512 + 5 * 32 + 6, std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedTz tz(c.zone);
        const auto stamp = files::dos_stamp(c.seconds);
        SCOPED_TRACE(std::string(c.zone) + " " + (c.seconds ? std::to_string(*c.seconds) : "none"));
        EXPECT_EQ(stamp.time, c.time);
        EXPECT_EQ(stamp.date, c.date);
        EXPECT_EQ(stamp.unix_seconds, c.unix_seconds);
    }
}

// Files from 1965 and 1975 archived in two time zones, as readers see them.
TEST_F(ZipArchives, OldFilesAsReadersSeeThem) {
    write_file(folder_ / "1965.txt", "old");
    write_file(folder_ / "1975.txt", "older than DOS");
    set_mtime(folder_ / "1965.txt", utc(1965, 6, 15, 12, 0, 0));
    const std::int64_t t1975 = utc(1975, 6, 15, 12, 34, 56);
    set_mtime(folder_ / "1975.txt", t1975);
    for (const char* zone : {"UTC", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        const Json reply =
            app_.call("download_items", {{"items", Json::array({source("1965.txt"), source("1975.txt")})},
                                         {"archiveName", zone == std::string("UTC") ? "utc" : "tokyo"}});
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        const std::string archive = reply["ok"];
        const ZipRead zip = read_zip(archive);
        ASSERT_EQ(zip.entries.size(), 2u);
        EXPECT_TRUE(zip.entries[0].extra.empty());
        EXPECT_TRUE(zip.entries[0].local.extra.empty());
        EXPECT_EQ(zip.entries[1].extra[0].data, timestamp_field(static_cast<std::uint32_t>(t1975)));
        outside_readers_accept(archive);
        const Json python = python_zipfile(archive, true, true, zone);
        ASSERT_FALSE(python.contains("error")) << python.dump();
        EXPECT_EQ(python["entries"][0]["date_time"], Json::array({1980, 1, 1, 0, 0, 0}));
        EXPECT_EQ(python["entries"][0]["extra"], "");
        const int hour = zone == std::string("UTC") ? 12 : 21;
        EXPECT_EQ(python["entries"][1]["date_time"], Json::array({1980, 6, 15, hour, 34, 56}));
    }
}

// Sources read as they are when the archive is written: one removed or
// replaced by a FIFO after resolution, and a read that fails, end the
// archive at once and leave nothing.
TEST_F(ZipArchives, SourcesThatChangeAfterResolutionLeaveNoArchive) {
    write_file(folder_ / "a.txt", "a");
    write_file(folder_ / "b.txt", std::string(200 * 1024, 'b'));
    const std::string downloads = app_.downloads().string();
    auto sources = files::resolve_download_sources({{folder_.string(), "a.txt"}, {folder_.string(), "b.txt"}});
    ASSERT_TRUE(sources);

    {
        int calls = 0;
        files::SourceReader fails_in_b = [&calls](int fd, void* buffer, std::size_t size) -> ssize_t {
            if (++calls == 4) {
                errno = EIO;
                return -1;
            }
            return ::read(fd, buffer, size);
        };
        EXPECT_EQ(files::place_download_zip(downloads, *sources, "read", fails_in_b).error(),
                  "Could not create download archive: Input/output error (os error 5)");
        EXPECT_TRUE(folder_listing(app_.downloads()).empty());
    }

    fs::remove(folder_ / "b.txt");
    EXPECT_EQ(files::place_download_zip(downloads, *sources, "gone").error(),
              "Could not create download archive: No such file or directory (os error 2)");
    EXPECT_TRUE(folder_listing(app_.downloads()).empty());

    ASSERT_EQ(::mkfifo((folder_ / "b.txt").c_str(), 0644), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(files::place_download_zip(downloads, *sources, "fifo").error(),
              "Could not create download archive: Could not download " + (folder_ / "b.txt").string() + ".");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(folder_listing(app_.downloads()).empty());
}

TEST_F(ZipArchives, AWriteThatFailsPartWayLeavesNoArchive) {
    write_file(folder_ / "big.bin", std::string(300 * 1024, 'b'));
    auto sources = files::resolve_download_sources({{folder_.string(), "big.bin"}});
    ASSERT_TRUE(sources);
    const std::string downloads = app_.downloads().string();
    auto answer = in_child(
        [] {
            const rlimit limit{100 * 1024, 100 * 1024};
            return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
            auto placed = files::place_download_zip(downloads, *sources, std::nullopt);
            return placed ? *placed : "!" + placed.error();
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "!Could not create download archive: File too large (os error 27)");
    EXPECT_TRUE(folder_listing(app_.downloads()).empty());
}

// 65,535 entries is where the ZIP64 end records begin.
TEST_F(ZipArchives, EntryCountsAtTheZip64Boundary) {
    fs::create_directories(folder_);
    std::vector<std::string> all;
    for (int i = 0; i < 65'535; ++i) {
        const std::string path = (folder_ / ("f" + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        all.push_back(path);
    }
    const std::string downloads = app_.downloads().string();
    for (const std::size_t count : {std::size_t{65'534}, std::size_t{65'535}}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> sources(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        auto archive = files::place_download_zip(downloads, sources, std::to_string(count));
        ASSERT_TRUE(archive) << archive.error();
        const ZipRead zip = read_zip(*archive);
        EXPECT_EQ(zip.entries.size(), count);
        EXPECT_EQ(zip.entries.back().name, "f" + std::to_string(count - 1));
        if (count == 65'534) {
            EXPECT_FALSE(zip.zip64);
            EXPECT_EQ(zip.entry_count, 65'534);
            EXPECT_EQ(zip.entries_here, 65'534);
        } else {
            ASSERT_TRUE(zip.zip64);
            const auto& z = *zip.zip64;
            EXPECT_EQ(z.record_size, 44u);
            EXPECT_EQ(z.made_by, 0x032D);
            EXPECT_EQ(z.needed, 45);
            EXPECT_EQ(z.disk, 0u);
            EXPECT_EQ(z.directory_disk, 0u);
            EXPECT_EQ(z.entries_here, 65'535u);
            EXPECT_EQ(z.entries, 65'535u);
            EXPECT_EQ(z.directory_offset, zip.directory_offset);
            EXPECT_EQ(z.directory_size, zip.directory_size);
            EXPECT_EQ(z.record_offset, z.directory_offset + z.directory_size);
            EXPECT_EQ(z.locator_disk, 0u);
            EXPECT_EQ(z.disks, 1u);
            EXPECT_EQ(zip.entry_count, 0xFFFF);
            EXPECT_EQ(zip.entries_here, 0xFFFF);
        }
        // Entries stay version 2.0: only the end records are ZIP64.
        EXPECT_EQ(zip.entries.front().needed, 20);
        auto [tested, status] = run_command("unzip -tq " + shell_quoted(*archive));
        EXPECT_EQ(status, 0) << tested.substr(0, 2000);
        const Json python = python_zipfile(*archive, false, true);
        EXPECT_EQ(python["count"], count) << python.dump().substr(0, 2000);
        EXPECT_TRUE(python["bad"].is_null());
        auto [listed, listed_status] = run_command("bsdtar -tf " + shell_quoted(*archive) + " | wc -l");
        EXPECT_EQ(listed_status, 0);
        EXPECT_EQ(std::stoul(listed), count);
    }
}

// --- multi-GiB archives (label slow) ------------------------------------------

class SlowZipArchives : public ZipArchives {};

// A sparse 5 GiB file, then a small one past the 4 GiB mark: ZIP64 sizes in
// both headers of the first, a ZIP64 offset for the second, ZIP64 end
// records for the directory's offset.
TEST_F(SlowZipArchives, FilesAndOffsetsPastFourGiB) {
    const std::uint64_t five = 5ull << 30;
    fs::create_directories(folder_);
    ASSERT_EQ(run_command("truncate -s 5G " + shell_quoted((folder_ / "big.bin").string())).second, 0);
    write_file(folder_ / "small.txt", "small");
    const Json reply =
        app_.call("download_items", {{"items", Json::array({source("big.bin"), source("small.txt")})}}, 20min);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const std::string archive = reply["ok"];
    const ZipRead zip = read_zip(archive);
    ASSERT_EQ(zip.entries.size(), 2u);

    const auto& big = zip.entries[0];
    EXPECT_EQ(big.needed, 45);
    EXPECT_EQ(big.made_by, 0x032D);
    EXPECT_EQ(big.compressed, 0xFFFFFFFFu);
    EXPECT_EQ(big.uncompressed, 0xFFFFFFFFu);
    EXPECT_EQ(big.offset, 0u);
    ASSERT_EQ(big.extra.size(), 2u);
    EXPECT_EQ(big.extra[0].tag, 0x0001);
    EXPECT_EQ(big.extra[0].data.size(), 16u);
    EXPECT_EQ(little_endian(big.extra[0].data.substr(0, 8)), five);
    EXPECT_EQ(little_endian(big.extra[0].data.substr(8, 8)), five);
    EXPECT_EQ(big.extra[1].tag, 0x5455);
    EXPECT_EQ(big.local.needed, 45);
    EXPECT_EQ(big.local.compressed, 0xFFFFFFFFu);
    EXPECT_EQ(big.local.uncompressed, 0xFFFFFFFFu);
    ASSERT_EQ(big.local.extra.size(), 2u);
    EXPECT_EQ(big.local.extra[0].tag, 0x0001);
    EXPECT_EQ(little_endian(big.local.extra[0].data.substr(0, 8)), five);
    EXPECT_EQ(little_endian(big.local.extra[0].data.substr(8, 8)), five);
    EXPECT_EQ(big.local.extra[1].tag, 0x5455);
    EXPECT_EQ(big.local.extra[1].data.size(), 5u);

    const auto& small = zip.entries[1];
    const std::uint64_t small_offset = 30 + 7 + 29 + five;
    EXPECT_EQ(small.needed, 45);
    EXPECT_EQ(small.made_by, 0x032D);
    EXPECT_EQ(small.compressed, 5u);
    EXPECT_EQ(small.offset, 0xFFFFFFFFu);
    ASSERT_EQ(small.extra.size(), 2u);
    EXPECT_EQ(small.extra[0].tag, 0x0001);
    EXPECT_EQ(small.extra[0].data.size(), 8u);
    EXPECT_EQ(little_endian(small.extra[0].data), small_offset);
    EXPECT_EQ(small.local_offset, small_offset);
    // Its local header knew nothing of large sizes.
    EXPECT_EQ(small.local.needed, 20);
    EXPECT_EQ(small.local.compressed, 5u);

    ASSERT_TRUE(zip.zip64);
    EXPECT_EQ(zip.zip64->entries, 2u);
    EXPECT_EQ(zip.zip64->directory_offset, small_offset + 30 + 9 + 9 + 5);
    EXPECT_EQ(zip.directory_offset, 0xFFFFFFFFu);
    EXPECT_EQ(zip.entry_count, 2);

    const ToolViews views = outside_readers_accept(archive);
    EXPECT_EQ(count_of(views.zipinfo, "minimum software version required to extract:   4.5"), 2u);
    EXPECT_EQ(count_of(views.zipinfo, "extended local header:                          no"), 2u);
    const Json python = python_zipfile(archive);
    ASSERT_FALSE(python.contains("error")) << python.dump();
    EXPECT_TRUE(python["bad"].is_null());
    EXPECT_EQ(python["entries"][0]["size"], five);
    EXPECT_EQ(python["entries"][0]["needed"], 45);
    EXPECT_EQ(python["entries"][1]["offset"], small_offset);
}

// A file reported below 4 GiB that grows past it while it is copied.
TEST_F(SlowZipArchives, AFileThatGrowsPastFourGiBWhileCopiedLeavesNoArchive) {
    fs::create_directories(folder_);
    const fs::path grows = folder_ / "grows.bin";
    ASSERT_EQ(
        run_command("truncate -s " + std::to_string((4ull << 30) - (1 << 20)) + " " + shell_quoted(grows.string()))
            .second,
        0);
    auto sources = files::resolve_download_sources({{folder_.string(), "grows.bin"}});
    ASSERT_TRUE(sources);
    bool grown = false;
    files::SourceReader grow_first = [&](int fd, void* buffer, std::size_t size) -> ssize_t {
        if (!grown) {
            grown = true;
            if (::truncate(grows.c_str(), static_cast<off_t>((4ull << 30) + (1 << 20))) != 0) return -1;
        }
        return ::read(fd, buffer, size);
    };
    EXPECT_EQ(files::place_download_zip(app_.downloads().string(), *sources, std::nullopt, grow_first).error(),
              "Could not create download archive: File grew past 4 GiB while archiving.");
    EXPECT_TRUE(folder_listing(app_.downloads()).empty());
}

}  // namespace
}  // namespace wynd::testing
