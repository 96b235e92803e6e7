#pragma once
// Clipboard transfer: what a page reads of the general pasteboard or of the
// drop held for its window (attachment references with the plain text and
// HTML that came with them), and the typed items it writes to the general
// pasteboard; and the drag-out of typed items (exchange/transfer/drag.hpp). The page
// commands read_transfer, write_transfer and start_drag live here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "exchange/native_attachments/references.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::transfer {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view CANNOT_WRITE_THERE = "Wynd can't write there.";
inline constexpr std::string_view COPY_FAILED = "Could not copy that.";

// Which side of the exchange a command addresses.
enum class Channel { clipboard, drop };

// "clipboard" or "drop", exactly.
std::optional<Channel> read_channel(const Json& value);

// The entries of a snapshot for the page of `label`: one {attachment} per
// reference its files (or its picture, named from `stem`) were issued, the
// text and HTML on the first entry (an entry of their own when there is no
// attachment); never a null. Fails with the references' failure record.
std::expected<Json, native_attachments::AttachFailure> transfer_items(const shell::AppHandle& app,
                                                                      const std::string& label,
                                                                      native_attachments::clipboard::Clipboard snapshot,
                                                                      const std::string& stem);

// A test's hold on write_transfer: runs in the writing job after the change
// count was read and before the items are prepared (nullptr: none).
void set_preparation_hold(std::function<void()> hold);

// The page commands read_transfer, write_transfer and start_drag.
std::vector<dispatch::Command> commands();

}  // namespace wynd::transfer
