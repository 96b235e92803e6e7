#include "exchange/native_attachments/references.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "runtime/runtime_proxy/file_request.hpp"
#include "shell/app.hpp"
#include "shell/invoke.hpp"

namespace wynd::native_attachments {
namespace {

std::atomic<EntropySource> entropy_source{nullptr};

std::uint64_t pasted_size(const Source& source) {
    if (const auto* data = std::get_if<PastedData>(&source)) return data->bytes.size();
    return 0;
}

// The last component of a path, as raw bytes; empty when it has none (the
// root, or a path ending in "..").
std::string_view last_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        if (path.ends_with("/.")) {
            path.remove_suffix(2);
            continue;
        }
        break;
    }
    if (path == ".") return {};
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return {};
    return name;
}

// The extension of a component: after its last "."; none when the only
// "." is the first character or there is none.
std::optional<std::string_view> extension_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_valid_utf8(std::string_view text) { return runtime_proxy::utf8_lossy(text) == text; }

}  // namespace

Json NativeAttachment::reply() const {
    return Json{{"reference", reference}, {"name", name}, {"type", type}, {"size", size}};
}

Json NativeAttachment::in_event() const {
    return Json{{"name", name}, {"reference", reference}, {"size", size}, {"type", type}};
}

Json replies(const std::vector<NativeAttachment>& attachments) {
    Json out = Json::array();
    for (const auto& attachment : attachments) out.push_back(attachment.reply());
    return out;
}

Json AttachFailure::record() const { return Json{{"kind", kind}, {"message", message}}; }

void set_entropy_source(EntropySource source) { entropy_source.store(source); }

Result<std::string> token() {
    std::array<unsigned char, 32> bytes{};
    EntropySource source = entropy_source.load();
    int got = source ? source(bytes.data(), bytes.size()) : ::getentropy(bytes.data(), bytes.size());
    if (got != 0) return base::fail(std::string(UNAVAILABLE));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Result<NativeAttachment> References::issue(const std::string& window, Source source, TimePoint now) {
    auto made = token();
    if (!made) return base::fail(made.error());
    NativeAttachment attachment;
    attachment.reference = *made;
    if (const auto* file = std::get_if<FileSource>(&source)) {
        attachment.name = display_name(file->path);
        attachment.type = mime_for(file->path);
        struct stat info {};
        attachment.size = ::stat(file->path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    } else {
        const auto& data = std::get<PastedData>(source);
        attachment.name = data.name;
        attachment.type = data.type;
        attachment.size = data.bytes.size();
    }
    const std::uint64_t cost = pasted_size(source);
    auto guard = tokens_.lock();
    if (!guard) return base::fail(std::string(UNAVAILABLE));
    Tokens& tokens = **guard;
    std::erase_if(tokens.entries, [&](const auto& entry) {
        if (entry.second.expiry > now) return false;
        tokens.pasted_bytes -= pasted_size(entry.second.source);
        return true;
    });
    if (cost > 0 && tokens.pasted_bytes + cost > PASTED_BUDGET) return base::fail(std::string(UNAVAILABLE));
    if (auto old = tokens.entries.find(attachment.reference); old != tokens.entries.end()) {
        tokens.pasted_bytes -= pasted_size(old->second.source);
        tokens.entries.erase(old);
    }
    tokens.entries.emplace(attachment.reference, Held{window, std::move(source), now + LIFETIME});
    tokens.pasted_bytes += cost;
    return attachment;
}

std::expected<Source, Refusal> References::take(const std::string& window, const std::string& token,
                                                TimePoint now) {
    auto guard = tokens_.lock();
    if (!guard) return std::unexpected(Refusal::not_found);
    Tokens& tokens = **guard;
    auto found = tokens.entries.find(token);
    if (found == tokens.entries.end()) return std::unexpected(Refusal::not_found);
    if (found->second.window != window) return std::unexpected(Refusal::other_window);
    Held held = std::move(found->second);
    tokens.entries.erase(found);
    tokens.pasted_bytes -= pasted_size(held.source);
    if (now < held.expiry) return std::move(held.source);
    return std::unexpected(Refusal::expired);
}

void References::hold(const std::string& window, clipboard::Clipboard snapshot, TimePoint now) {
    auto guard = drops_.lock();
    if (!guard) return;
    (**guard).insert_or_assign(window, HeldDrop{std::move(snapshot), now + LIFETIME});
}

std::optional<clipboard::Clipboard> References::take_drop(const std::string& window, TimePoint now) {
    auto guard = drops_.lock();
    if (!guard) return std::nullopt;
    auto found = (**guard).find(window);
    if (found == (**guard).end()) return std::nullopt;
    HeldDrop held = std::move(found->second);
    (**guard).erase(found);
    if (now < held.deadline) return std::move(held.snapshot);
    return std::nullopt;
}

void References::forget(const std::string& window) {
    if (auto guard = tokens_.lock()) {
        Tokens& tokens = **guard;
        std::erase_if(tokens.entries, [&](const auto& entry) {
            if (entry.second.window != window) return false;
            tokens.pasted_bytes -= pasted_size(entry.second.source);
            return true;
        });
    }
    if (auto guard = drops_.lock()) (**guard).erase(window);
}

std::vector<NativeAttachment> issue_files(const shell::AppHandle& app, const std::string& window,
                                          const std::vector<std::string>& paths) {
    auto& references = app.state<References>();
    const TimePoint now = base::default_clock().now();
    std::vector<NativeAttachment> out;
    for (const auto& path : paths) {
        if (auto issued = references.issue(window, FileSource{path}, now)) out.push_back(std::move(*issued));
    }
    return out;
}

std::expected<std::vector<NativeAttachment>, AttachFailure> attachments_of(const shell::AppHandle& app,
                                                                           const std::string& window,
                                                                           clipboard::Clipboard snapshot,
                                                                           const std::string& stem) {
    if (!snapshot.files.empty()) return issue_files(app, window, snapshot.files);
    if (!snapshot.image) return std::vector<NativeAttachment>{};
    auto& image = *snapshot.image;
    if (image.bytes.size() > PICTURE_LIMIT) return std::unexpected(AttachFailure{"tooLarge", std::string(TOO_LARGE)});
    const bool jpeg = image.format == clipboard::ImageFormat::jpeg;
    PastedData data{image_name(stem, jpeg ? "jpg" : "png"), std::move(image.bytes), jpeg ? "image/jpeg" : "image/png"};
    auto issued = app.state<References>().issue(window, std::move(data), base::default_clock().now());
    if (!issued) return std::unexpected(AttachFailure::failed(issued.error()));
    return std::vector<NativeAttachment>{std::move(*issued)};
}

void forget_window(const shell::AppHandle& app, const std::string& label) {
    if (auto* references = app.try_state<References>()) references->forget(label);
}

std::string window_of(const shell::InvokeRequest& request) { return request.window_label; }

std::string image_name(std::string_view stem, std::string_view extension) {
    // Trim White_Space at both ends, code point by code point.
    std::size_t begin = 0;
    while (begin < stem.size()) {
        std::size_t at = begin;
        const std::int32_t c = base::next_code_point(stem, at);
        if (c < 0 || !base::is_white_space(c)) break;
        begin = at;
    }
    std::size_t end = stem.size();
    while (end > begin) {
        std::size_t at = end;
        const std::int32_t c = base::previous_code_point(stem, begin, at);
        if (c < 0 || !base::is_white_space(c)) break;
        end = at;
    }
    const std::string_view trimmed = stem.substr(begin, end - begin);
    bool usable = !trimmed.empty() && trimmed.size() <= 200 && !trimmed.starts_with('.');
    for (std::size_t at = 0; usable && at < trimmed.size();) {
        const std::int32_t c = base::next_code_point(trimmed, at);
        if ((c >= 0 && c <= 0x1F) || c == '/' || c == '\\' || (c >= 0x7F && c <= 0x9F)) usable = false;
    }
    std::string name = usable ? std::string(trimmed) : std::string("Pasted image");
    name += '.';
    name += extension;
    return name;
}

std::string mime_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"png", "image/png"},        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},        {"tif", "image/tiff"},       {"tiff", "image/tiff"},
        {"svg", "image/svg+xml"},    {"webp", "image/webp"},      {"heic", "image/heic"},
        {"avif", "image/avif"},      {"pdf", "application/pdf"},  {"json", "application/json"},
        {"txt", "text/plain"},       {"md", "text/plain"},        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},        {"mov", "video/quicktime"},  {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},        {"m4a", "audio/mp4"},
    };
    const std::string name = runtime_proxy::utf8_lossy(last_component(path));
    if (auto extension = extension_of(name)) {
        const std::string lower = base::ascii_lower(*extension);
        for (const auto& [known, type] : kTypes) {
            if (lower == known) return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::string display_name(std::string_view path) { return runtime_proxy::utf8_lossy(last_component(path)); }

std::expected<std::string, AttachFailure> readable(const std::string& path) {
    if (is_valid_utf8(path)) {
        // Non-blocking, so that a FIFO cannot hold the task; nothing is read.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return std::unexpected(AttachFailure{
        "unreadable", "Wynd can't read \xE2\x80\x9C" + display_name(path) + "\xE2\x80\x9D."});
}

}  // namespace wynd::native_attachments
