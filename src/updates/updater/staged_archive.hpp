#pragma once
// The staged update archive. A downloaded archive never exists as a named
// file: its chunks go to a writer task on the blocking pool that writes them
// into an anonymous file (in the cache folder, else the system temporary
// folder) while hashing them, under a hard size limit. The finished file is
// a DownloadedArchive (digest, file, length); whenever its bytes are used,
// its length and digest are compared with the record again and the bytes are
// lent from a read-only mapping.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/exec/channel.hpp"
#include "base/exec/future.hpp"
#include "base/guarded.hpp"
#include "base/process.hpp"
#include "updates/signing/minisign_signature.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {

using Digest = std::array<std::uint8_t, 32>;
using Bytes = std::span<const std::uint8_t>;

// The largest archive downloaded: 4 GiB. An archive of exactly this length
// is accepted.
inline constexpr std::uint64_t kArchiveSizeLimit = std::uint64_t{1} << 32;
// The writer's buffer; chunks of this size or more are written straight.
inline constexpr std::size_t kArchiveBufferBytes = 256 * 1024;

// SHA-256 of `bytes`.
Digest sha256(Bytes bytes);

// A read-only private mapping of a staged file, unmapped when released.
class MappedArchive {
public:
    // "Staged update archive size is invalid." for a length of zero or past
    // the largest signed 64-bit value; "Cannot map staged update archive: …"
    // when the mapping fails.
    static Result<MappedArchive> map(int fd, std::uint64_t length);

    MappedArchive(MappedArchive&& other) noexcept
        : address_(std::exchange(other.address_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    MappedArchive& operator=(MappedArchive&&) = delete;
    MappedArchive(const MappedArchive&) = delete;
    ~MappedArchive();

    Bytes bytes() const { return {static_cast<const std::uint8_t*>(address_), length_}; }

private:
    MappedArchive(void* address, std::size_t length) : address_(address), length_(length) {}
    void* address_;
    std::size_t length_;
};

// A finished archive. Its file has no name in any folder, so closing it (when
// the last holder releases the archive) removes it.
struct DownloadedArchive {
public:
    DownloadedArchive(Digest digest, base::UniqueFd file, std::uint64_t length)
        : digest_(digest), file_(std::move(file)), length_(length) {}

    const Digest& digest() const { return digest_; }
    std::uint64_t length() const { return length_; }

    // Calls `action` with the archive's bytes after checking that the file
    // still has the recorded length and digest, holding the file's lock for
    // all of it (so two uses never overlap). The action's own result, or the
    // text of why the file no longer matches.
    template <class F>
    auto with_verified_bytes(F&& action) const -> Result<std::invoke_result_t<F, Bytes>> {
        using R = std::invoke_result_t<F, Bytes>;
        std::optional<R> out;
        auto checked = visit_verified([&](Bytes bytes) { out.emplace(action(bytes)); });
        if (!checked) return std::unexpected(std::move(checked.error()));
        return std::move(*out);
    }

    // The file's lock, for tests that leave it unusable.
    base::Guarded<base::UniqueFd>& file_lock() const { return file_; }

private:
    template <class G>
    Status visit_verified(G&& visit) const {
        return visit_verified_bytes(std::function<void(Bytes)>(std::forward<G>(visit)));
    }
    Status visit_verified_bytes(const std::function<void(Bytes)>& visit) const;

    Digest digest_;
    mutable base::Guarded<base::UniqueFd> file_;
    std::uint64_t length_;
};

// Writes one archive: the open anonymous file, a 256 KiB buffer, the running
// SHA-256 and the number of bytes accepted, under a limit.
class ArchiveWriter {
public:
    // A writer on a new anonymous file in `folder`, or in `fallback` when
    // that fails ("{first}; fallback failed: {second}"); a fallback that is
    // the same path as the folder is not tried again.
    static Result<ArchiveWriter> create_with_limit(const std::filesystem::path& folder,
                                                   const std::filesystem::path& fallback, std::uint64_t limit);
    // Makes `folder` (and its missing parents) and an anonymous file in it
    // with mode 0600: "Cannot stage update archive: …" on failure.
    static Result<base::UniqueFd> create_staged_file(const std::filesystem::path& folder);

    ArchiveWriter(ArchiveWriter&&) noexcept;
    ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
    ~ArchiveWriter();

    // "Update archive exceeds size limit." (nothing written) when the chunk
    // would take the count past the limit; "Cannot write update archive: …".
    Status write_chunk(Bytes chunk);
    // Writes out the buffer and seals the digest. The file is not synced.
    Result<std::shared_ptr<DownloadedArchive>> finish() &&;

    std::uint64_t written() const { return count_; }

private:
    struct Hash;
    ArchiveWriter(base::UniqueFd file, std::uint64_t limit);
    Status flush();

    base::UniqueFd file_;
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<Hash> hash_;
    std::uint64_t count_ = 0;
    std::uint64_t limit_ = 0;
};

// The writer task and the bounded channel that feeds it. Releasing it (or
// `cancel`) sets the cancel flag and closes the channel: the task writes no
// further chunk and its file goes away.
class BlockingWriter {
public:
    using Chunk = std::vector<std::uint8_t>;

    // Starts the writer task on the blocking pool. `capacity` chunks may wait
    // in the channel (0 is a programming error).
    static BlockingWriter spawn(std::size_t capacity, std::filesystem::path folder, std::filesystem::path fallback,
                                std::uint64_t limit);

    BlockingWriter(BlockingWriter&&) noexcept = default;
    BlockingWriter& operator=(BlockingWriter&&) noexcept = default;
    ~BlockingWriter() { cancel(); }

    // Queues a chunk, waiting while the channel is full, at most until
    // `deadline`. `closed` when the writer has ended (or was cancelled).
    std::expected<void, base::SendError> send_until(Chunk chunk, base::Clock::time_point deadline);
    // Whether the writer task has ended.
    bool ended() const;
    // Closes the channel and waits for the task's result. "Update archive
    // writer already finished." once taken; "Cannot write update archive: …"
    // when the task itself failed.
    Result<ArchiveWriter> finish();
    void cancel();

private:
    BlockingWriter() = default;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    base::Sender<Chunk> sender_;
    std::optional<base::Future<Result<ArchiveWriter>>> task_;
    bool finished_ = false;
};

// A failure with its report reason.
struct ArchiveFailure {
    update_telemetry::Reason reason = update_telemetry::Reason::download_error;
    std::string message;
};

// Finishes the writer and checks the archive's signature for the offered
// release with the updater's key (`key_text`): the archive, or the reason
// and text (`signature_invalid` for a signature that does not verify, does
// not decode or names another version; `download_error` otherwise).
std::expected<std::shared_ptr<DownloadedArchive>, ArchiveFailure> verify_downloaded_archive(
    ArchiveWriter writer, const ReleaseRecord& offered, std::string_view key_text);

}  // namespace wynd::updater
