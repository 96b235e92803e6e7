#pragma once
// The headless desktop's pointer: where tests put it ({"op":"set_pointer"}
// on the control socket), at 0, 0 with no button until then; a test can make
// reading it, or opening a sampler source, fail.

#include <mutex>
#include <optional>
#include <string>

#include "platform/pointer.hpp"

namespace wynd::headless {

class HeadlessPointer final : public platform::Pointer {
public:
    Result<platform::PointerState> read() const override;
    // A source that reads the same state.
    Result<std::unique_ptr<platform::PointerSampler>> open_sampler() override;
    void set(platform::PointerState state);
    void fail(std::optional<std::string> sentence);
    // Makes open_sampler fail with `sentence` (nullopt: succeed again).
    void fail_sampler(std::optional<std::string> sentence);

private:
    mutable std::mutex mutex_;
    platform::PointerState state_;
    std::optional<std::string> failure_;
    std::optional<std::string> sampler_failure_;
};

}  // namespace wynd::headless
