#pragma once
// The pasteboard facility: the desktop's general pasteboard (the clipboard)
// as ordered items, each an ordered map from a type to its data.
//
// Types are named as the application names them, whatever the desktop calls
// them: "public.utf8-plain-text", "public.html", "public.file-url" (a file:
// URL), "public.png", "public.jpeg", "public.tiff", "com.microsoft.bmp",
// "com.compuserve.gif", "public.url" (a web link), "public.url-name" (its
// title) and the marker a web engine leaves when a page wrote the clipboard
// itself. Text is UTF-8; pictures are their encoded bytes.
//
// The change count moves by one with every clearing of the pasteboard, by
// this application or by any other, and with nothing else: writing items or
// a string after a clear leaves it where the clear put it.
//
// The desktop the application runs on provides it
// (shell::Facilities::pasteboard); modules reach it through the application
// handle (app.facilities().pasteboard).

#include <algorithm>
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
inline constexpr std::string_view URL = "public.url";
inline constexpr std::string_view URL_NAME = "public.url-name";
inline constexpr std::string_view WEBKIT_MARKER = "com.apple.WebKit.custom-pasteboard-data";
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

inline constexpr std::string_view NO_PASTEBOARD = "This desktop has no pasteboard.";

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
        return base::fail(std::string(NO_PASTEBOARD));
    }

    // The members below may be called from any thread but the main thread;
    // each blocks the caller until the desktop has answered. A desktop
    // without a pasteboard fails them with NO_PASTEBOARD.

    // The general pasteboard's change count.
    virtual Result<std::int64_t> change_count() {
        auto contents = read_general();
        if (!contents) return std::unexpected(contents.error());
        return static_cast<std::int64_t>(contents->change_count);
    }
    // The pasteboard's plain text, if it has one.
    virtual Result<std::optional<std::string>> string() {
        auto contents = read_general();
        if (!contents) return std::unexpected(contents.error());
        if (const auto* text = contents->first(pasteboard_type::TEXT)) return std::optional<std::string>(*text);
        return std::optional<std::string>();
    }
    // Every type the pasteboard offers, in order, each once; nothing when
    // the pasteboard holds no item at all.
    virtual Result<std::optional<std::vector<std::string>>> types() {
        auto contents = read_general();
        if (!contents) return std::unexpected(contents.error());
        if (contents->items.empty()) return std::optional<std::vector<std::string>>();
        std::vector<std::string> out;
        for (const auto& item : contents->items)
            for (const auto& [type, data] : item.entries)
                if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
        return std::optional<std::vector<std::string>>(std::move(out));
    }
    // Whether an item may hold a value of `type` (an item refuses what its
    // desktop cannot carry). Any thread.
    virtual bool accepts(std::string_view type) {
        (void)type;
        return true;
    }
    // Empties the pasteboard and takes it over: the change count moves.
    virtual Status clear() { return base::fail(std::string(NO_PASTEBOARD)); }
    // Puts `items` on the pasteboard after a clear, in order; fails when the
    // desktop refuses them (the pasteboard stays empty).
    virtual Status write_items(const std::vector<PasteboardItem>& items) {
        (void)items;
        return base::fail(std::string(NO_PASTEBOARD));
    }
    // Sets `text` as the pasteboard's plain text after a clear.
    virtual Status set_string(std::string_view text) {
        (void)text;
        return base::fail(std::string(NO_PASTEBOARD));
    }
    // Puts one file on the pasteboard after a clear, as its file manager
    // offers a copied file: `url` is its file: URL, `path` its full path.
    virtual Status write_file(std::string_view url, std::string_view path) {
        (void)url;
        (void)path;
        return base::fail(std::string(NO_PASTEBOARD));
    }
};

}  // namespace wynd::platform
