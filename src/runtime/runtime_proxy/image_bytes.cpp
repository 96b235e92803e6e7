#include "runtime/runtime_proxy/image_bytes.hpp"

#include <utility>

namespace wynd::runtime_proxy {

std::atomic<std::uint64_t>& image_bytes() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

ImageBytesGuard::ImageBytesGuard(ImageBytesGuard&& other) noexcept
    : counter_(other.counter_), budget_(other.budget_), reserved_(std::exchange(other.reserved_, 0)) {}

ImageBytesGuard& ImageBytesGuard::operator=(ImageBytesGuard&& other) noexcept {
    if (this != &other) {
        release();
        counter_ = other.counter_;
        budget_ = other.budget_;
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

bool ImageBytesGuard::reserve(std::uint64_t more) {
    if (more == 0) return true;
    std::uint64_t current = counter_->load(std::memory_order_seq_cst);
    for (;;) {
        std::uint64_t next = current + more;
        if (next < current || next > budget_) return false;
        if (counter_->compare_exchange_weak(current, next, std::memory_order_seq_cst)) break;
    }
    reserved_ += more;
    return true;
}

void ImageBytesGuard::shrink_to(std::uint64_t keep) {
    if (reserved_ <= keep) return;
    counter_->fetch_sub(reserved_ - keep, std::memory_order_seq_cst);
    reserved_ = keep;
}

}  // namespace wynd::runtime_proxy
