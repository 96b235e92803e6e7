#pragma once
// The error record of page captures and annotation: a fixed kind word, one
// user-facing sentence, and for errors the system reported its domain and
// code. As a command error it is the object `kind`, `message`, then
// `domain` and `code` only when present.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::capture_error {

// An error as the desktop's capture service reports it.
struct SystemError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
};

// The domain of the capture service's stream errors; its codes pick the kind
// of a native failure.
inline constexpr std::string_view STREAM_ERROR_DOMAIN = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";

struct Failure {
    std::string kind;
    std::string message;
    std::optional<std::string> domain;
    std::optional<std::int64_t> code;

    // Kind and message, nothing else.
    static Failure make(std::string kind, std::string message);
    static Failure capture();    // "capture", "The screen image could not be captured."
    static Failure oversized();  // "size", "The screen image exceeds the native capture limit."
    static Failure timed_out();  // "timeout", "Screen capture timed out. Try again."
    // A system error: "permission" for a declined stream (-3801), "target"
    // for a missing source, display list or window list (-3815 to -3813),
    // both in the stream domain; "capture" for every other error.
    static Failure native(const SystemError& error);

    nlohmann::ordered_json to_json() const;
    // The error value a command fails with: the object above, or, when it
    // cannot be written (a text that is not UTF-8), the JSON writer's error
    // text instead.
    nlohmann::ordered_json error_value() const;
    friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace wynd::capture_error
