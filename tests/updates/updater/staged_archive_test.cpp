// The staged archive: an anonymous file written through a buffer, hashed
// while written, checked again at every use, and signed archives verified
// with the real minisign.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/minisign.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "updates/updater/staged_archive.hpp"

namespace wynd::updater {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed = 7) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed;
    for (auto& byte : out) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

std::string hex(const Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// The first word `sha256sum` prints for `path`.
std::string sha256sum(const fs::path& path) {
    std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("sha256sum did not start");
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read) throw std::runtime_error("sha256sum printed nothing");
    return std::string(line).substr(0, 64);
}

int fd_of(const DownloadedArchive& archive) { return (*archive.file_lock().lock())->get(); }

// Where an open descriptor points, as /proc shows it.
std::string link_of(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// How many descriptors of this process point into `folder`.
int open_in(const fs::path& folder) {
    int n = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        const auto target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder.string() + "/")) ++n;
    }
    return n;
}

std::shared_ptr<DownloadedArchive> write_in_chunks(const fs::path& folder, const std::vector<std::uint8_t>& bytes,
                                                   std::size_t chunk) {
    auto writer = ArchiveWriter::create_with_limit(folder, folder, kArchiveSizeLimit);
    if (!writer) throw std::runtime_error(writer.error());
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const auto n = std::min(chunk, bytes.size() - at);
        if (auto written = writer->write_chunk(Bytes(bytes).subspan(at, n)); !written)
            throw std::runtime_error(written.error());
    }
    auto archive = std::move(*writer).finish();
    if (!archive) throw std::runtime_error(archive.error());
    return *archive;
}

std::vector<std::uint8_t> bytes_of(const DownloadedArchive& archive) {
    auto copied = archive.with_verified_bytes([](Bytes bytes) { return std::vector<std::uint8_t>(bytes.begin(), bytes.end()); });
    if (!copied) throw std::runtime_error(copied.error());
    return *copied;
}

TEST(StagedArchive, LargeAndSmallChunksGiveTheSameFileAndDigestAsSha256sum) {
    TempDir dir("wynd-staged");
    const auto bytes = pattern(3 * 1024 * 1024 + 12345);
    const auto named = dir / "reference";
    testing::write_whole_file(named, std::string(bytes.begin(), bytes.end()));
    const auto expected = sha256sum(named);

    for (std::size_t chunk : {std::size_t{300 * 1024}, std::size_t{1024}}) {
        SCOPED_TRACE(chunk);
        auto archive = write_in_chunks(dir / "cache", bytes, chunk);
        EXPECT_EQ(archive->length(), bytes.size());
        EXPECT_EQ(hex(archive->digest()), expected);
        EXPECT_EQ(bytes_of(*archive), bytes);
        // Nothing is left with a name in the folder.
        EXPECT_TRUE(fs::is_empty(dir / "cache"));
        struct stat info {};
        ASSERT_EQ(::fstat(fd_of(*archive), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_nlink, 0u);
    }
}

TEST(StagedArchive, TheLimitHoldsToTheByte) {
    TempDir dir("wynd-staged");
    const auto bytes = pattern(10);
    const auto span = Bytes(bytes);
    auto writer = ArchiveWriter::create_with_limit(dir.path(), dir.path(), 10);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->write_chunk(span.subspan(0, 6)));
    // Past the limit: refused whole, the count unchanged.
    auto over = writer->write_chunk(span.subspan(0, 5));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Update archive exceeds size limit.");
    EXPECT_EQ(writer->written(), 6u);
    // Ending exactly at the limit is accepted; one byte more is not.
    ASSERT_TRUE(writer->write_chunk(span.subspan(6, 4)));
    EXPECT_FALSE(writer->write_chunk(span.subspan(0, 1)));
    auto archive = std::move(*writer).finish();
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(bytes_of(**archive), bytes);
}

TEST(StagedArchive, AnUnusableFolderFallsBack) {
    TempDir dir("wynd-staged");
    const auto blocked = dir / "not-a-folder";
    testing::write_whole_file(blocked, "x");
    const auto unusable = blocked / "cache";
    const auto fallback = dir / "tmp";

    // The file is private to this user in the fallback folder too, whatever
    // the process's file-creation mask.
    const auto mask = ::umask(0);
    auto moved = ArchiveWriter::create_with_limit(unusable, fallback, 100);
    ::umask(mask);
    ASSERT_TRUE(moved) << moved.error();
    auto archive = std::move(*moved).finish();
    ASSERT_TRUE(archive);
    EXPECT_TRUE(link_of(fd_of(**archive)).starts_with(fallback.string() + "/")) << link_of(fd_of(**archive));
    struct stat info {};
    ASSERT_EQ(::fstat(fd_of(**archive), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_empty(fallback));

    auto first = ArchiveWriter::create_staged_file(unusable);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with("Cannot stage update archive: ")) << first.error();
    // The same place given twice is tried once.
    auto same = ArchiveWriter::create_with_limit(unusable, dir / "not-a-folder" / "." / ".." / "not-a-folder" / "cache", 100);
    ASSERT_FALSE(same);
    auto alike = ArchiveWriter::create_with_limit(unusable, unusable, 100);
    ASSERT_FALSE(alike);
    EXPECT_EQ(alike.error(), first.error());
    auto both = ArchiveWriter::create_with_limit(unusable, blocked / "tmp", 100);
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), first.error() + "; fallback failed: " + first.error());
}

TEST(StagedArchive, TheFileNeverAppearsInItsFolder) {
    TempDir dir("wynd-staged");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_ALL_EVENTS), 0);
    auto archive = write_in_chunks(dir.path(), pattern(600 * 1024), 64 * 1024);
    ASSERT_EQ(archive->length(), 600u * 1024);
    std::array<char, 64 * 1024> buffer{};
    int events = 0;
    const ssize_t n = ::read(watch, buffer.data(), buffer.size());
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        EXPECT_EQ(event->mask & (IN_CREATE | IN_MOVED_TO), 0u) << (event->len ? event->name : "");
        ++events;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    ::close(watch);
    // The unnamed file's own open and modify events do arrive.
    EXPECT_GT(events, 0);
}

TEST(StagedArchive, AReleasedWriterStopsAndItsFileGoes) {
    TempDir dir("wynd-staged");
    {
        auto writer = BlockingWriter::spawn(4, dir.path(), dir.path(), kArchiveSizeLimit);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(writer.send_until(pattern(1024 * 1024, static_cast<unsigned>(i)), base::Clock::time_point::max()));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (open_in(dir.path()) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(open_in(dir.path()), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A writer that is finished instead gives its file.
    auto writer = BlockingWriter::spawn(4, dir.path(), dir.path(), kArchiveSizeLimit);
    const auto bytes = pattern(700 * 1024);
    ASSERT_TRUE(writer.send_until(bytes, base::Clock::time_point::max()));
    auto finished = writer.finish();
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(finished->written(), bytes.size());
    auto again = writer.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Update archive writer already finished.");
}

TEST(StagedArchive, AWriterThatFailsClosesItsChannel) {
    TempDir dir("wynd-staged");
    auto writer = BlockingWriter::spawn(4, dir.path(), dir.path(), 10);
    ASSERT_TRUE(writer.send_until(pattern(11), base::Clock::time_point::max()));
    // The writer ends on the chunk past its limit; a sender waiting for room
    // learns it then.
    std::expected<void, base::SendError> sent;
    for (int i = 0; i < 64 && sent; ++i) sent = writer.send_until(pattern(1), base::Clock::time_point::max());
    EXPECT_FALSE(sent);
    EXPECT_TRUE(writer.ended());
    auto result = writer.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Update archive exceeds size limit.");
    EXPECT_EQ(open_in(dir.path()), 0);
}

TEST(StagedArchive, VerifiedBytesRefuseAFileThatChanged) {
    TempDir dir("wynd-staged");
    const auto bytes = pattern(4096);
    struct Case {
        const char* name;
        std::function<void(DownloadedArchive&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"shortened", [](DownloadedArchive& a) { ASSERT_EQ(::ftruncate(fd_of(a), 4000), 0); },
         "Staged update archive size changed."},
        {"one byte rewritten",
         [](DownloadedArchive& a) { ASSERT_EQ(::pwrite(fd_of(a), "!", 1, 100), 1); },
         "Staged update archive digest mismatch."},
        {"a poisoned lock",
         [](DownloadedArchive& a) {
             try {
                 auto held = a.file_lock().lock();
                 throw std::runtime_error("a holder failed");
             } catch (const std::runtime_error&) {
             }
         },
         "Cannot read staged update archive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = write_in_chunks(dir.path(), bytes, 1000);
        c.change(*archive);
        bool called = false;
        auto result = archive->with_verified_bytes([&](Bytes) { return called = true; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_FALSE(called);
    }
}

TEST(StagedArchive, AnEmptyArchivePassesOnlyWithTheEmptyDigest) {
    TempDir dir("wynd-staged");
    auto empty = write_in_chunks(dir.path(), {}, 1);
    EXPECT_EQ(hex(empty->digest()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto seen = empty->with_verified_bytes([](Bytes bytes) { return bytes.size(); });
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, 0u);

    auto file = ArchiveWriter::create_staged_file(dir.path());
    ASSERT_TRUE(file);
    DownloadedArchive other(sha256(Bytes(pattern(1))), std::move(*file), 0);
    auto refused = other.with_verified_bytes([](Bytes) { return true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Staged update archive digest mismatch.");

    EXPECT_EQ(MappedArchive::map(fd_of(*empty), 0).error(), "Staged update archive size is invalid.");
    EXPECT_EQ(MappedArchive::map(fd_of(*empty), std::uint64_t{1} << 63).error(), "Staged update archive size is invalid.");
}

TEST(StagedArchive, SignaturesAreCheckedForTheOfferedVersion) {
    TempDir dir("wynd-staged");
    testing::MinisignPair key;
    testing::MinisignPair other_key;
    const auto bytes = pattern(300 * 1024);
    const std::string message(bytes.begin(), bytes.end());
    const auto signed_for = [&](const testing::MinisignPair& signer, const std::string& data, const std::string& version) {
        return base::base64_encode(signer.sign(data, false, "timestamp:1\tfile:wynd.tar.gz\tversion:" + version));
    };
    auto flipped = message;
    flipped[1234] ^= 1;
    auto changed_comment = key.sign(message, false, "timestamp:1\tfile:wynd.tar.gz\tversion:1.4.0");
    changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:2");

    struct Case {
        const char* name;
        std::string archive;
        std::string signature;
        std::optional<update_telemetry::Reason> reason;
    };
    const Case cases[] = {
        {"good", message, signed_for(key, message, "1.4.0"), std::nullopt},
        {"another key", message, signed_for(other_key, message, "1.4.0"), update_telemetry::Reason::signature_invalid},
        {"a flipped archive byte", flipped, signed_for(key, message, "1.4.0"),
         update_telemetry::Reason::signature_invalid},
        {"a changed trusted comment", message, base::base64_encode(changed_comment),
         update_telemetry::Reason::signature_invalid},
        {"a relabelled version", message, signed_for(key, message, "1.3.9"), update_telemetry::Reason::signature_invalid},
        {"not Base64", message, "%%%", update_telemetry::Reason::signature_invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = ArchiveWriter::create_with_limit(dir.path(), dir.path(), kArchiveSizeLimit);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write_chunk(Bytes(reinterpret_cast<const std::uint8_t*>(c.archive.data()), c.archive.size())));
        const ReleaseRecord offered{"1.4.0", std::nullopt, std::nullopt, "https://example.invalid/a", c.signature};
        auto verified = verify_downloaded_archive(std::move(*writer), offered, key.settings_key());
        ASSERT_EQ(verified.has_value(), !c.reason) << (verified ? "" : verified.error().message);
        if (!verified) EXPECT_EQ(verified.error().reason, *c.reason);
        else EXPECT_EQ((*verified)->length(), bytes.size());
    }
    // A key that cannot be read is no signature error.
    auto writer = ArchiveWriter::create_with_limit(dir.path(), dir.path(), kArchiveSizeLimit);
    ASSERT_TRUE(writer);
    const ReleaseRecord offered{"1.4.0", std::nullopt, std::nullopt, "https://example.invalid/a",
                                signed_for(key, "", "1.4.0")};
    auto verified = verify_downloaded_archive(std::move(*writer), offered, "not a key");
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().reason, update_telemetry::Reason::download_error);
}

}  // namespace
}  // namespace wynd::updater
