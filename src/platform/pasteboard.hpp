#pragma once
// The pasteboard facility: the desktop's general pasteboard (the clipboard)
// as ordered items, each an ordered map from a type to its data.
//
// Types are named as the application names them, whatever the desktop calls
// them: "public.utf8-plain-text", "public.html", "public.file-url" (a file:
// URL), "public.png", "public.jpeg", "public.tiff", "com.microsoft.bmp",
// "com.compuserve.gif". Text is UTF-8; pictures are their encoded bytes.
//
// The desktop the application runs on provides it (shell::Backend::pasteboard);
// modules reach it through the application handle (AppHandle::pasteboard).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace wynd::platform {

namespace pasteboard_type {
inline constexpr std::string_view TEXT = "public.utf8-plain-text";
inline constexpr std::string_view HTML = "public.html";
inline constexpr std::string_view FILE_URL = "public.file-url";
inline constexpr std::string_view PNG = "public.png";
inline constexpr std::string_view JPEG = "public.jpeg";
inline constexpr std::string_view TIFF = "public.tiff";
inline constexpr std::string_view BMP = "com.microsoft.bmp";
inline constexpr std::string_view GIF = "com.compuserve.gif";
}  // namespace pasteboard_type

// One item: its types in the order the source offered them, with their data.
struct PasteboardItem {
    std::vector<std::pair<std::string, std::string>> entries;

    // The data of `type`, or nullptr.
    const std::string* find(std::string_view type) const {
        for (const auto& [name, data] : entries) {
            if (name == type) return &data;
        }
        return nullptr;
    }
    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

struct PasteboardContents {
    std::vector<PasteboardItem> items;
    // Changes whenever the pasteboard's owner changes its contents.
    std::uint64_t change_count = 0;

    // Whether any item offers `type`.
    bool has(std::string_view type) const { return first(type) != nullptr; }
    // The data of `type` of the first item that offers it, or nullptr.
    const std::string* first(std::string_view type) const {
        for (const auto& item : items) {
            if (const auto* data = item.find(type)) return data;
        }
        return nullptr;
    }
    friend bool operator==(const PasteboardContents&, const PasteboardContents&) = default;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The general pasteboard as it is now. Any thread but the main thread:
    // it blocks the caller until the desktop has answered. A desktop without
    // a pasteboard answers it empty; an error means the desktop could not
    // be asked (it has ended).
    virtual Result<PasteboardContents> read_general() = 0;
    // Main thread: clears the general pasteboard and puts `text` on it as
    // plain text. A desktop without a pasteboard fails.
    virtual Status write_text(std::string_view text) {
        (void)text;
        return base::fail("This desktop has no pasteboard.");
    }
};

}  // namespace wynd::platform
