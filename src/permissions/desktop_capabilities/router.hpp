#pragma once
// The capability router: answers the runtime's native requests.
//
// `from_runtime` runs on the runtime output reader's thread once per
// readable `native` line and never waits for a request's work:
//   - while an update is required every request is dropped, without a reply;
//   - `experimentalUI` and `releaseGrants.accountChanged` are handed to
//     their modules at once, which answer the request themselves;
//   - every other kind becomes one task of its own that serves the kind and
//     writes exactly one `native-result` line through `native_reply`.
// Replies may leave in any order; the runtime matches them by `id`.
//
// A kind's row lives in router.cpp, in the one `std::visit` over
// `Operation::Kind`: a kind without a row does not compile. A row answers a
// `NativeResult`: a plain sentence as {"message": sentence}, a module's
// record as the module writes it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "runtime/lines.hpp"
#include "runtime/operation.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::desktop_capabilities {

void from_runtime(const shell::AppHandle& app, std::string id, Operation operation);

// The outcome of one request of a spawned kind, computed on the calling
// thread (which may block). `from_runtime` runs it in a task.
NativeResult serve(const shell::AppHandle& app, Operation::Kind kind);

// {"message": text}
nlohmann::ordered_json message(std::string_view text);

inline constexpr std::string_view PICTURE_NOT_TAKEN = "The picture was not taken.";
inline constexpr std::string_view PICTURE_NOT_PNG = "The notification's picture must be a PNG.";
inline constexpr std::string_view NOTIFICATIONS_NOT_READY = "Wynd's notifications are not ready.";

// Posts one notification for the runtime's consumer: `post` files it with
// the picture's bytes or without a picture. When a picture was given and
// the first post fails with a text beginning "The notification's picture",
// posts once more without it; the second answer is final.
using Poster = std::function<Status(const notifications::Notification& notification,
                                    std::optional<std::span<const std::uint8_t>> picture)>;
Status post_with_retry(const Poster& post, const notifications::Notification& notification,
                       const std::optional<std::string>& picture);

}  // namespace wynd::desktop_capabilities
