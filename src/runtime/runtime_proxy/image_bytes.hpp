// The process-wide budget of bytes held by whole-image answers of the
// `wynd-file` scheme: 64 MiB for one answer, 128 MiB for all of them.
#pragma once

#include <atomic>
#include <cstdint>

namespace wynd::runtime_proxy {

inline constexpr std::uint64_t IMAGE_ANSWER_LIMIT = 64ull * 1024 * 1024;
inline constexpr std::uint64_t IMAGE_BYTE_BUDGET = 128ull * 1024 * 1024;
inline constexpr std::uint64_t RANGE_WINDOW = 4ull * 1024 * 1024;

// Bytes reserved by image answers right now.
std::atomic<std::uint64_t>& image_bytes();

// Bytes one answer has reserved; dropping it gives them back.
class ImageBytesGuard {
public:
    explicit ImageBytesGuard(std::atomic<std::uint64_t>& counter = image_bytes(),
                             std::uint64_t budget = IMAGE_BYTE_BUDGET)
        : counter_(&counter), budget_(budget) {}
    ImageBytesGuard(ImageBytesGuard&& other) noexcept;
    ImageBytesGuard& operator=(ImageBytesGuard&& other) noexcept;
    ImageBytesGuard(const ImageBytesGuard&) = delete;
    ImageBytesGuard& operator=(const ImageBytesGuard&) = delete;
    ~ImageBytesGuard() { release(); }

    // Reserves `more` bytes in addition; false (nothing changed) when the
    // total would overflow or pass the budget.
    bool reserve(std::uint64_t more);
    // Gives back what is reserved beyond `keep` bytes.
    void shrink_to(std::uint64_t keep);
    void release() { shrink_to(0); }
    std::uint64_t reserved() const { return reserved_; }

private:
    std::atomic<std::uint64_t>* counter_;
    std::uint64_t budget_;
    std::uint64_t reserved_ = 0;
};

}  // namespace wynd::runtime_proxy
