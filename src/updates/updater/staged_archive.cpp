#include "updates/updater/staged_archive.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "base/crypto.hpp"
#include "base/exec/executor.hpp"
#include "base/io.hpp"

namespace wynd::updater {

namespace fs = std::filesystem;

namespace {


// Writes all of `bytes` at the file's position.
bool write_archive_bytes(int fd, Bytes bytes, int& error) {
    error = base::write_fully(fd, bytes.data(), bytes.size());
    return error == 0;
}

// libcrypto's functions; throws when the library cannot be opened.
const base::Crypto& evp() {
    const auto crypto = base::crypto();
    if (!crypto) throw std::runtime_error("SHA-256 is unavailable: " + crypto.error());
    return **crypto;
}

struct EvpFree {
    void operator()(EVP_MD_CTX* context) const { evp().md_ctx_free(context); }
};
using EvpContext = std::unique_ptr<EVP_MD_CTX, EvpFree>;

EvpContext sha256_context() {
    const base::Crypto& crypto = evp();
    EvpContext context(crypto.md_ctx_new());
    if (!context || crypto.digest_init_ex(context.get(), crypto.sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is unavailable");
    return context;
}

Digest sha256_final(EVP_MD_CTX* context) {
    Digest digest{};
    unsigned int size = 0;
    evp().digest_final_ex(context, digest.data(), &size);
    return digest;
}

// Whether two paths name the same place, component by component.
bool same_staging_path(const fs::path& a, const fs::path& b) {
    auto x = a.begin(), y = b.begin();
    for (; x != a.end() && y != b.end(); ++x, ++y) {
        if (*x != *y) return false;
    }
    return x == a.end() && y == b.end();
}

// An anonymous file in `folder`: unnamed from the start where the file
// system can, else made under a random name that is removed at once.
Result<base::UniqueFd> anonymous_file(const fs::path& folder) {
    const auto failed = [](int error) { return base::fail("Cannot stage update archive: " + base::errno_text(error)); };
    base::UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failed(errno);
        std::string name = (folder / ".wynd-update-XXXXXX").string();
        file.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (!file) return failed(errno);
        if (::unlink(name.c_str()) != 0) {
            const int error = errno;
            return failed(error);
        }
    }
    if (::fchmod(file.get(), 0600) != 0) return failed(errno);
    return file;
}

}  // namespace

Digest sha256(Bytes bytes) {
    auto context = sha256_context();
    evp().digest_update(context.get(), bytes.data(), bytes.size());
    return sha256_final(context.get());
}

// ---- MappedArchive -----------------------------------------------------------

Result<MappedArchive> MappedArchive::map(int fd, std::uint64_t length) {
    if (length == 0 || length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        length > std::numeric_limits<std::size_t>::max())
        return base::fail("Staged update archive size is invalid.");
    const auto size = static_cast<std::size_t>(length);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) return base::fail("Cannot map staged update archive: " + base::errno_text(errno));
    ::madvise(address, size, MADV_SEQUENTIAL);
    return MappedArchive(address, size);
}

MappedArchive::~MappedArchive() {
    if (address_) ::munmap(address_, length_);
}

// ---- DownloadedArchive ------------------------------------------------------

Status DownloadedArchive::visit_verified_bytes(const std::function<void(Bytes)>& visit) const {
    auto file = file_.lock();
    if (!file) return base::fail("Cannot read staged update archive.");
    struct stat info {};
    if (::fstat((*file)->get(), &info) != 0) return base::fail("Cannot read staged update archive: " + base::errno_text(errno));
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) != length_)
        return base::fail("Staged update archive size changed.");
    if (length_ == 0) {
        if (sha256({}) != digest_) return base::fail("Staged update archive digest mismatch.");
        visit({});
        return base::ok();
    }
    auto mapped = MappedArchive::map((*file)->get(), length_);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    if (sha256(mapped->bytes()) != digest_) return base::fail("Staged update archive digest mismatch.");
    visit(mapped->bytes());
    return base::ok();
}

// ---- ArchiveWriter ----------------------------------------------------------

struct ArchiveWriter::Hash {
    Hash() : context(sha256_context().release()) {}
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() { evp().md_ctx_free(context); }
    EVP_MD_CTX* context;
};

ArchiveWriter::ArchiveWriter(base::UniqueFd file, std::uint64_t limit)
    : file_(std::move(file)), hash_(std::make_unique<Hash>()), limit_(limit) {
    buffer_.reserve(kArchiveBufferBytes);
}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

Result<base::UniqueFd> ArchiveWriter::create_staged_file(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return base::fail("Cannot stage update archive: " + error.message());
    return anonymous_file(folder);
}

Result<ArchiveWriter> ArchiveWriter::create_with_limit(const fs::path& folder, const fs::path& fallback,
                                                       std::uint64_t limit) {
    auto file = create_staged_file(folder);
    if (!file) {
        if (same_staging_path(folder, fallback)) return std::unexpected(std::move(file.error()));
        auto second = create_staged_file(fallback);
        if (!second) return base::fail(file.error() + "; fallback failed: " + second.error());
        file = std::move(second);
    }
    return ArchiveWriter(std::move(*file), limit);
}

Status ArchiveWriter::flush() {
    int error = 0;
    if (!buffer_.empty() && !write_archive_bytes(file_.get(), buffer_, error))
        return base::fail("Cannot write update archive: " + base::errno_text(error));
    buffer_.clear();
    return base::ok();
}

Status ArchiveWriter::write_chunk(Bytes chunk) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(count_, static_cast<std::uint64_t>(chunk.size()), &sum) || sum > limit_)
        return base::fail("Update archive exceeds size limit.");
    if (chunk.size() >= kArchiveBufferBytes) {
        if (auto flushed = flush(); !flushed) return flushed;
        int error = 0;
        if (!write_archive_bytes(file_.get(), chunk, error)) return base::fail("Cannot write update archive: " + base::errno_text(error));
    } else {
        if (chunk.size() > kArchiveBufferBytes - buffer_.size()) {
            if (auto flushed = flush(); !flushed) return flushed;
        }
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    }
    evp().digest_update(hash_->context, chunk.data(), chunk.size());
    count_ = sum;
    return base::ok();
}

Result<std::shared_ptr<DownloadedArchive>> ArchiveWriter::finish() && {
    if (auto flushed = flush(); !flushed) {
        file_.reset();
        return std::unexpected(std::move(flushed.error()));
    }
    const auto digest = sha256_final(hash_->context);
    return std::make_shared<DownloadedArchive>(digest, std::move(file_), count_);
}

// ---- BlockingWriter ---------------------------------------------------------

BlockingWriter BlockingWriter::spawn(std::size_t capacity, fs::path folder, fs::path fallback, std::uint64_t limit) {
    if (capacity == 0) throw std::logic_error("an archive writer needs room for at least one chunk");
    BlockingWriter writer;
    writer.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = base::channel<Chunk>(capacity);
    writer.sender_ = std::move(sender);
    writer.task_ = base::Executor::global().submit_blocking(
        [cancelled = writer.cancelled_, receiver = std::move(receiver), folder = std::move(folder),
         fallback = std::move(fallback), limit]() mutable -> Result<ArchiveWriter> {
            // Ending drops the receiver, which closes the channel: a sender
            // waiting for room learns at once that the writer is gone.
            auto chunks = std::move(receiver);
            const auto cancel = [] { return base::fail("Update download cancelled."); };
            if (cancelled->load()) return cancel();
            auto writer = ArchiveWriter::create_with_limit(folder, fallback, limit);
            if (!writer) return writer;
            for (;;) {
                auto chunk = chunks.recv();
                if (cancelled->load()) return cancel();
                if (!chunk) return writer;
                if (auto written = writer->write_chunk(*chunk); !written) return base::fail(written.error());
            }
        });
    return writer;
}

std::expected<void, base::SendError> BlockingWriter::send_until(Chunk chunk, base::Clock::time_point deadline) {
    if (!sender_) return std::unexpected(base::SendError::closed);
    return sender_.send_until(std::move(chunk), deadline);
}

// The task closes the channel as it ends, just before its result is set.
bool BlockingWriter::ended() const { return !task_ || !sender_ || sender_.is_closed() || task_->ready(); }

Result<ArchiveWriter> BlockingWriter::finish() {
    if (finished_ || !task_) return base::fail("Update archive writer already finished.");
    finished_ = true;
    sender_ = {};
    auto result = task_->wait();
    task_.reset();
    if (!result) return base::fail("Cannot write update archive: the writer task ended without a result.");
    return std::move(*result);
}

void BlockingWriter::cancel() {
    if (cancelled_) cancelled_->store(true);
    if (sender_) sender_.close();
    sender_ = {};
    task_.reset();  // detached: it sees the flag and drops its file
}

// ---- verification -----------------------------------------------------------

std::expected<std::shared_ptr<DownloadedArchive>, ArchiveFailure> verify_downloaded_archive(
    ArchiveWriter writer, const ReleaseRecord& offered, std::string_view key_text) {
    using update_telemetry::Reason;
    auto archive = std::move(writer).finish();
    if (!archive) return std::unexpected(ArchiveFailure{Reason::download_error, std::move(archive.error())});
    auto checked = (*archive)->with_verified_bytes([&](Bytes bytes) -> signing::VerifyResult<void> {
        // The feed carries the whole signature file's text in Base64.
        auto signature = base::base64_decode(offered.signature);
        if (!signature)
            return std::unexpected(signing::VerifyError{signing::VerifyError::Kind::signature,
                                                        "The update signature cannot be decoded: " + signature.error()});
        return signing::verify_release(bytes, *signature, key_text, offered.version);
    });
    if (!checked) return std::unexpected(ArchiveFailure{Reason::download_error, std::move(checked.error())});
    if (!*checked) {
        const auto& error = checked->error();
        return std::unexpected(ArchiveFailure{
            error.is_signature_error() ? Reason::signature_invalid : Reason::download_error, error.message});
    }
    return std::move(*archive);
}

}  // namespace wynd::updater
