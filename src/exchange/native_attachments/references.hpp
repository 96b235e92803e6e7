#pragma once
// Attachment references: what a page receives instead of a file's path or a
// pasted picture's bytes. A reference is a random token bound to the window
// whose page received it, valid for 60 seconds and taken at most once; the
// registry keeps what it stands for. The same state keeps one held drop per
// window: the drag pasteboard's snapshot of the last drop on it.
//
// Threads: every member may be called from any thread. The token map and the
// held-drop map each have their own lock; no operation holds both, and no
// file or pasteboard is touched while either is held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
struct InvokeRequest;
}  // namespace wynd::shell

namespace wynd::native_attachments {

using Json = nlohmann::ordered_json;
using TimePoint = base::Clock::time_point;

// How long a reference and a held drop stay valid.
inline constexpr std::chrono::seconds LIFETIME{60};
// The largest pasted picture that may be attached (64 MiB less 64 KiB).
inline constexpr std::uint64_t PICTURE_LIMIT = 67'043'328;
// Pasted bytes the token map holds at most at once. A held paste costs its
// bytes for up to a minute, so a held paste shortcut would otherwise grow
// memory without bound; files cost nothing.
inline constexpr std::uint64_t PASTED_BUDGET = 256ull << 20;

inline constexpr std::string_view UNAVAILABLE = "Attachments are unavailable.";
inline constexpr std::string_view TOO_LARGE = "That image is larger than 64 MB, so Wynd can't attach it.";
inline constexpr std::string_view NO_LONGER_AVAILABLE =
    "That attachment is no longer available. Paste, drop or pick it again.";
inline constexpr std::string_view BAD_CONVERSATION = "Conversation is unavailable for attachments.";
inline constexpr std::string_view CLIPBOARD_UNREADABLE = "Wynd can't read the clipboard. Copy it again, then paste.";

// The reference as pages see it.
struct NativeAttachment {
    std::string reference;
    std::string name;
    std::string type;
    std::uint64_t size = 0;

    // {reference, name, type, size}: the order of a command reply.
    Json reply() const;
    // {name, reference, size, type}: the alphabetical order of event payloads.
    Json in_event() const;
    friend bool operator==(const NativeAttachment&, const NativeAttachment&) = default;
};

Json replies(const std::vector<NativeAttachment>& attachments);

// The error record of the attachment commands.
struct AttachFailure {
    std::string kind;
    std::string message;

    Json record() const;
    static AttachFailure failed(std::string message) { return {"failed", std::move(message)}; }
    friend bool operator==(const AttachFailure&, const AttachFailure&) = default;
};

namespace clipboard {

enum class ImageFormat { png, jpeg };

struct Image {
    std::string bytes;
    ImageFormat format = ImageFormat::png;
    friend bool operator==(const Image&, const Image&) = default;
};

// A pasteboard read once: copied files, or else one picture, plus plain
// text and HTML.
struct Clipboard {
    std::vector<std::string> files;  // full paths
    std::optional<Image> image;      // only when `files` is empty
    std::optional<std::string> text;
    std::optional<std::string> html;
    friend bool operator==(const Clipboard&, const Clipboard&) = default;
};

}  // namespace clipboard

// A file, by its full path as the desktop gave it (not opened at issue).
struct FileSource {
    std::string path;
};

// Pasted data: its display name, bytes and media type.
struct PastedData {
    std::string name;
    std::string bytes;
    std::string type;
};

using Source = std::variant<FileSource, PastedData>;

struct Held {
    std::string window;
    Source source;
    TimePoint expiry;
};

// Why a take was refused. Callers treat every cause alike.
enum class Refusal { not_found, expired, other_window };

class References {
public:
    struct Tokens {
        std::unordered_map<std::string, Held> entries;
        std::uint64_t pasted_bytes = 0;  // bytes of the PastedData entries
    };
    struct HeldDrop {
        clipboard::Clipboard snapshot;
        TimePoint deadline;
    };
    using Drops = std::unordered_map<std::string, HeldDrop>;

    // Issues a reference for `source` to `window`, valid until now + 60 s.
    // Every issue first sweeps expired entries of all windows.
    Result<NativeAttachment> issue(const std::string& window, Source source, TimePoint now);
    // Takes the reference out for its own window while it is valid.
    std::expected<Source, Refusal> take(const std::string& window, const std::string& token, TimePoint now);
    // Stores `window`'s held drop until now + 60 s, replacing an older one.
    // An unusable map discards the snapshot.
    void hold(const std::string& window, clipboard::Clipboard snapshot, TimePoint now);
    // Takes `window`'s held drop while it is valid; at most once.
    std::optional<clipboard::Clipboard> take_drop(const std::string& window, TimePoint now);
    // Forgets every reference and the held drop of `window`.
    void forget(const std::string& window);

    // The locks, for tests of the unusable-lock paths.
    base::Guarded<Tokens>& tokens() { return tokens_; }
    base::Guarded<Drops>& drops() { return drops_; }

private:
    base::Guarded<Tokens> tokens_;
    base::Guarded<Drops> drops_;
};

// 32 bytes of the system's random source as 64 lower-case hex digits, or
// "Attachments are unavailable." when the source fails.
Result<std::string> token();

// Replaces the random source (a getentropy-like function) for tests; nullptr
// restores getentropy.
using EntropySource = int (*)(void* buffer, std::size_t length);
void set_entropy_source(EntropySource source);

// The references of `paths` for `window`, in order; a path whose issue
// failed is left out. Reads the clock once.
std::vector<NativeAttachment> issue_files(const shell::AppHandle& app, const std::string& window,
                                          const std::vector<std::string>& paths);

// References for what a snapshot holds: its files, or its one picture named
// after `stem`, or nothing.
std::expected<std::vector<NativeAttachment>, AttachFailure> attachments_of(const shell::AppHandle& app,
                                                                           const std::string& window,
                                                                           clipboard::Clipboard snapshot,
                                                                           const std::string& stem);

// Forgets every reference and the held drop of the window (page-load start,
// window destroyed).
void forget_window(const shell::AppHandle& app, const std::string& label);

// The label of the window that holds the calling web view.
std::string window_of(const shell::InvokeRequest& request);

// The display name of a pasted picture: the trimmed stem, or "Pasted image"
// when the stem is unusable, then "." and `extension`.
std::string image_name(std::string_view stem, std::string_view extension);

// The media type for a file name (by its extension, ASCII case-insensitive).
std::string mime_for(std::string_view path);

// The last path component with invalid UTF-8 replaced (empty when none).
std::string display_name(std::string_view path);

// The path when it is valid UTF-8 and opens for reading; "unreadable" otherwise.
std::expected<std::string, AttachFailure> readable(const std::string& path);

}  // namespace wynd::native_attachments
