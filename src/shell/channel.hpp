#pragma once
// Page channels: a page creates a channel, passes its reference inside an
// invoke argument, and the native side sends it any number of messages (JSON
// or raw bytes). Messages of one channel reach the page in the order sent.
//
// Delivery: each message is queued in the shell, and when the channel had
// nothing waiting the backend is told that the web view has a message
// waiting; the page collects queued messages with the shell's
// CHANNEL_COLLECT_COMMAND (argument {"id": <channel id>}) until it answers
// null, oldest first:
//   - a JSON message as {"message": <value>};
//   - a raw-bytes message as raw bytes (or, where the page's bridge cannot
//     carry raw bytes, as a JSON array of byte values);
//   - null when nothing is queued.
// A channel belongs to the web view that created it; when that web view
// starts loading another page or is destroyed, its channels close and their
// queued messages are dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "shell/body.hpp"

namespace wynd::shell {

class AppCore;

using ChannelId = std::uint64_t;

// The page's reference to a channel, as it travels in invoke arguments: the
// text "__WYND_CHANNEL__:<id>" with <id> a decimal number. Parses that text
// into the id; anything else is refused with
// "The channel reference {text} is not valid."
Result<ChannelId> parse_channel_reference(std::string_view text);
// The same from a JSON value: the reference text, or a bare number.
Result<ChannelId> channel_id_of(const Json& value);
std::string channel_reference(ChannelId id);

// The native end of one page channel, bound to the web view that created it.
// Copyable; any thread may send.
class Channel {
public:
    Channel() = default;
    Channel(std::weak_ptr<AppCore> core, std::string webview_label, ChannelId id);

    ChannelId id() const { return id_; }
    const std::string& webview_label() const { return webview_label_; }

    // Queues one message for the page. Fails with "The page closed the
    // channel." when the web view has gone or loaded another page.
    Status send(Json message) const;
    Status send_bytes(Bytes bytes) const;
    Status send_body(Body body) const;

    // Raw bytes sent on this channel and not yet collected by the page.
    std::uint64_t queued_bytes() const;
    // Calls `wake` once, on any thread, when the queued raw bytes drop
    // below `limit`: at once when they already are, or when the channel
    // closes. Lets a sender stop producing while a page reads slowly.
    void when_queued_below(std::uint64_t limit, std::function<void()> wake) const;

private:
    std::weak_ptr<AppCore> core_;
    std::string webview_label_;
    ChannelId id_ = 0;
    std::uint64_t generation_ = 0;  // the page the channel belongs to
};

}  // namespace wynd::shell
