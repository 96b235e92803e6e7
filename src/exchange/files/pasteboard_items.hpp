#pragma once
// Typed pasteboard items: what pages ask to put on the clipboard or into a
// drag (a Folder item, plain text, HTML, a web link with its title, and the
// file's picture), checked, resolved and prepared off the main thread, then
// turned into the desktop's pasteboard items in a fixed order of types.
// Also the file: URLs of Folder items and the writes of the copy commands.
//
// Preparation and the writes block on the disk and on the desktop: callers
// run them on the blocking pool. Making one desktop item (`pasteboard_item`)
// touches no disk and may run on any thread. No state is kept between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/pasteboard.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::files {

inline constexpr std::string_view NOTHING_TO_COPY = "Nothing to copy.";
inline constexpr std::string_view ONLY_WEB_LINKS = "Wynd copies only web links.";
inline constexpr std::string_view UNREADABLE_PATH = "Could not read that file's path.";
inline constexpr std::string_view NOT_COPIED = "Could not copy that to the clipboard.";
inline constexpr std::string_view FILE_NOT_COPIED = "Could not copy the file to the clipboard.";
inline constexpr std::string_view MESSAGE_NOT_COPIED = "Could not copy that message to the clipboard.";

// The largest file whose picture travels with an item (64 MiB; a file of
// exactly this size is read).
inline constexpr std::uint64_t PICTURE_FILE_LIMIT = 67'108'864;

// The bytes of the picture file at `path`, or nothing. The file is opened
// without blocking and read only when what was opened is a regular file of
// at most PICTURE_FILE_LIMIT bytes, so a FIFO or a device named like a
// picture never holds the caller. Blocks on the disk only.
std::optional<std::string> read_picture_file(const std::string& path);

// A Folder item as a page names it.
struct TransferFile {
    std::string cwd;
    std::string relative_path;
};

// One item as a page sends it.
struct TransferWriteItem {
    std::optional<TransferFile> file;
    std::optional<std::string> text;
    std::optional<std::string> html;
    bool bitmap = false;
    std::optional<std::string> url;
    std::optional<std::string> title;
};

// A list of items from a page's JSON: an array of objects with only the keys
// `file` ({cwd, relativePath}, exactly), `text`, `html`, `url`, `title`
// (strings or null) and `bitmap` (a boolean; null refused). Fails with what
// the value must be, for the shell's invalid-argument sentence.
Result<std::vector<TransferWriteItem>> read_transfer_items(const nlohmann::ordered_json& value);

// One prepared item.
struct PasteboardItem {
    std::optional<std::string> path;     // canonical, inside the Folder
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> picture;  // PNG bytes
    std::optional<std::string> url;      // the link as the URL standard writes it
    std::optional<std::string> title;
};

// The items prepared in order, or the first one's refusal ("Nothing to
// copy.", "Wynd copies only web links.", the Folder's sentences). Blocks.
Result<std::vector<PasteboardItem>> pasteboard_items(std::vector<TransferWriteItem> items);

// The desktop item of a prepared item: the link, its title (with a link
// only), the file's URL, the text, the HTML and the PNG, in this order.
// Every value is offered to `pasteboard` before a refusal fails the item.
Result<platform::PasteboardItem> pasteboard_item(platform::Pasteboard& pasteboard, const PasteboardItem& item);

// Writes the items in place of what the pasteboard holds, unless its change
// count is no longer `expected`: then something else was copied meanwhile,
// and that copy stays (success, nothing written). Blocks.
Status write_pasteboard_items(platform::Pasteboard& pasteboard, const std::vector<PasteboardItem>& items,
                              std::int64_t expected);

// The file: URL of a path: the path percent-encoded as a URL path, with a
// trailing "/" when it names a folder on disk. Fails for a path that is not
// UTF-8 or not absolute.
Result<std::string> file_url(std::string_view path);

// copy_item's write: the one file, as the desktop offers a copied file.
Status write_pasteboard_file(platform::Pasteboard& pasteboard, const std::string& path);
// copy_items' write: one item per path, `text` and `html` on the first. With
// `replacing`, only in place of the page's own copy of that plain text.
Status copy_files(platform::Pasteboard& pasteboard, const std::vector<std::string>& paths,
                  const std::optional<std::string>& text, const std::optional<std::string>& html,
                  const std::optional<std::string>& replacing);
// copy_text's write: the text, "" included, as the only content.
Status write_pasteboard_text(platform::Pasteboard& pasteboard, std::string_view text);

// The page commands copy_item, copy_items and copy_text; part of `commands()`.
std::vector<dispatch::Command> copy_commands();

}  // namespace wynd::files
