#pragma once
// The headless desktop's pointer: where tests put it ({"op":"set_pointer"}
// on the control socket), at 0, 0 with no button until then; a test can make
// reading it fail.

#include <mutex>
#include <optional>
#include <string>

#include "platform/pointer.hpp"

namespace wynd::headless {

class HeadlessPointer final : public platform::Pointer {
public:
    Result<platform::PointerState> read() const override;
    void set(platform::PointerState state);
    void fail(std::optional<std::string> sentence);

private:
    mutable std::mutex mutex_;
    platform::PointerState state_;
    std::optional<std::string> failure_;
};

}  // namespace wynd::headless
