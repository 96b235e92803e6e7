#pragma once
// What a launch asks of the copy that already runs: URLs to open, or a plain
// reopen when it brought none. A second launch of the same copy hands this
// over (handoff_socket.hpp) instead of running; the first launch delivers
// its own URLs once its loop runs.
//
// The message is one JSON line:
//   {"op":"open","urls":["wynd://…", …]}   or   {"op":"reopen"}
// and the answer one line: {"ok":true}, {"err":"<sentence>"}, or
//   {"err":"<sentence>","closing":true}
// when the running copy has begun to end (a quit or a restart): it takes no
// more launches, and the launch waits to start in its place once the lock is
// free. "closing" comes only with "err" and only as true.
// It comes from another process, so it is read strictly: no other members,
// no repeated members, at most kHandoffMaxUrls absolute URLs of at most
// kHandoffMaxUrlBytes each. Nothing in it is ever run; the URLs only become
// the application's opened-URLs event.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::channel_startup {

inline constexpr std::size_t kHandoffMaxUrls = 32;
inline constexpr std::size_t kHandoffMaxUrlBytes = 8192;
// Room for the most URLs of the longest length, with their quotes and commas.
inline constexpr std::size_t kHandoffMaxLine = kHandoffMaxUrls * (kHandoffMaxUrlBytes + 3) + 64;

struct LaunchRequest {
    std::vector<std::string> urls;  // empty: a plain reopen
    bool reopen() const { return urls.empty(); }
    bool operator==(const LaunchRequest&) const = default;
};

// An absolute URL (scheme first) in plain RFC 3986 form: printable ASCII, no
// white space, at most kHandoffMaxUrlBytes.
bool is_launch_url(std::string_view text);

// The request of this launch from its command line: every argument after the
// program that is an absolute URL, in order, at most kHandoffMaxUrls; options
// (arguments starting with "-") and anything else are not URLs to open.
LaunchRequest launch_request(int argc, char** argv);

// The message line, without its LF.
std::string encode_request(const LaunchRequest& request);

// Reads a message line (without its LF); one sentence when it is not a
// well-formed request.
Result<LaunchRequest> decode_request(std::string_view line);

// The sentence of the "closing" answer.
inline constexpr const char* kHandoffClosing = "Wynd is closing.";

// The running copy's answer to a launch: taken, or refused with one
// sentence; `closing` marks the refusal of a copy that has begun to end.
struct HandoffAnswer {
    Status outcome;
    bool closing = false;

    // A plain answer: taken, or refused for another reason.
    HandoffAnswer(Status plain) : outcome(std::move(plain)) {}
    // The refusal of a copy that has begun to end.
    static HandoffAnswer closing_copy() {
        HandoffAnswer answer(base::fail(kHandoffClosing));
        answer.closing = true;
        return answer;
    }

    bool has_value() const { return outcome.has_value(); }
    explicit operator bool() const { return has_value(); }
    const std::string& error() const { return outcome.error(); }
};

// The answer lines, without their LF, and their reading: success, the
// running copy's sentence (with `closing` when it said so), or a sentence
// about an unreadable answer.
std::string encode_answer(const Status& outcome);
std::string encode_answer(const HandoffAnswer& answer);
HandoffAnswer decode_answer(std::string_view line);

}  // namespace wynd::channel_startup
