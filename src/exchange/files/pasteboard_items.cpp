#include "exchange/files/pasteboard_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "base/json.hpp"
#include "base/process.hpp"
#include "context/page_url.hpp"
#include "exchange/files/paths.hpp"
#include "exchange/native_attachments/clipboard.hpp"
#include "exchange/native_attachments/references.hpp"

namespace wynd::files {
namespace {

using Json = nlohmann::ordered_json;
namespace types = platform::pasteboard_type;

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return base::fail(std::string("items whose \"") + key + "\" is a text or null");
    return std::optional<std::string>(found->get<std::string>());
}

Result<TransferFile> read_file(const Json& value) {
    constexpr const char* shape = "items whose \"file\" is {cwd, relativePath} with two texts and nothing else";
    if (!value.is_object() || value.size() != 2) return base::fail(shape);
    auto cwd = value.find("cwd");
    auto relative = value.find("relativePath");
    if (cwd == value.end() || relative == value.end() || !cwd->is_string() || !relative->is_string())
        return base::fail(shape);
    return TransferFile{cwd->get<std::string>(), relative->get<std::string>()};
}

Result<TransferWriteItem> read_item(const Json& value) {
    if (!value.is_object()) return base::fail("an array of item objects");
    static constexpr std::string_view kKeys[] = {"file", "text", "html", "bitmap", "url", "title"};
    for (const auto& [key, member] : value.items()) {
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
            return base::fail("items without the key \"" + key + "\"");
    }
    TransferWriteItem item;
    if (auto file = value.find("file"); file != value.end() && !file->is_null()) {
        auto read = read_file(*file);
        if (!read) return std::unexpected(read.error());
        item.file = std::move(*read);
    }
    for (auto [key, slot] : {std::pair{"text", &item.text}, std::pair{"html", &item.html}, std::pair{"url", &item.url},
                             std::pair{"title", &item.title}}) {
        auto text = optional_text(value, key);
        if (!text) return std::unexpected(text.error());
        *slot = std::move(*text);
    }
    if (auto bitmap = value.find("bitmap"); bitmap != value.end()) {
        if (!bitmap->is_boolean()) return base::fail("items whose \"bitmap\" is true or false");
        item.bitmap = bitmap->get<bool>();
    }
    return item;
}

// The pasteboard type of a picture file's media type, when a decoder of
// that type exists.
std::optional<std::string_view> picture_type(std::string_view mime) {
    if (mime == "image/jpeg") return types::JPEG;
    if (mime == "image/tiff") return types::TIFF;
    if (mime == "image/gif") return types::GIF;
    if (mime == "image/bmp") return types::BMP;
    if (mime == "image/png") return types::PNG;
    return std::nullopt;
}

// The file's picture as PNG bytes; nothing whenever it cannot be had.
std::optional<std::string> picture_of(const std::string& path) {
    const std::string mime = native_attachments::mime_for(path);
    if (!mime.starts_with("image/") || mime == "image/svg+xml") return std::nullopt;
    auto bytes = read_picture_file(path);
    if (!bytes) return std::nullopt;
    if (bytes->size() >= PNG_SIGNATURE.size() && std::string_view(*bytes).starts_with(PNG_SIGNATURE)) return bytes;
    auto type = picture_type(mime);
    if (!type) return std::nullopt;
    return native_attachments::clipboard::png_from(*bytes, *type);
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::string> read_picture_file(const std::string& path) {
    int opened;
    do {
        opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    const base::UniqueFd fd(opened);
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > PICTURE_FILE_LIMIT)
        return std::nullopt;
    // Never more than the size read, whatever the file grew to since.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

Result<std::vector<TransferWriteItem>> read_transfer_items(const Json& value) {
    if (!value.is_array()) return base::fail("an array of item objects");
    std::vector<TransferWriteItem> items;
    items.reserve(value.size());
    for (const auto& entry : value) {
        auto item = read_item(entry);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

Result<std::vector<PasteboardItem>> pasteboard_items(std::vector<TransferWriteItem> items) {
    if (items.empty()) return base::fail(std::string(NOTHING_TO_COPY));
    const bool single = items.size() == 1;
    std::vector<PasteboardItem> prepared;
    prepared.reserve(items.size());
    for (auto& item : items) {
        if (!item.file && !item.text && !item.html && !item.url) return base::fail(std::string(NOTHING_TO_COPY));
        PasteboardItem out;
        if (item.url) {
            auto link = context::read_url(*item.url);
            if (!link || (link->scheme != "http" && link->scheme != "https"))
                return base::fail(std::string(ONLY_WEB_LINKS));
            out.url = link->href();
        }
        if (item.file) {
            auto path = resolve_within(item.file->cwd, item.file->relative_path);
            if (!path) return std::unexpected(path.error());
            out.path = std::move(*path);
        }
        if (item.bitmap && single && out.path) out.picture = picture_of(*out.path);
        out.text = std::move(item.text);
        out.html = std::move(item.html);
        out.title = std::move(item.title);
        prepared.push_back(std::move(out));
    }
    return prepared;
}

Result<platform::PasteboardItem> pasteboard_item(platform::Pasteboard& pasteboard, const PasteboardItem& item) {
    platform::PasteboardItem out;
    bool stored = true;
    auto store = [&](std::string_view type, const std::string& data) {
        if (!pasteboard.accepts(type)) {
            stored = false;
            return;
        }
        out.entries.emplace_back(std::string(type), data);
    };
    if (item.url) {
        store(types::URL, *item.url);
        if (item.title) store(types::URL_NAME, *item.title);
    }
    if (item.path) {
        auto url = file_url(*item.path);
        if (!url) return base::fail(std::string(UNREADABLE_PATH));
        store(types::FILE_URL, *url);
    }
    if (item.text) store(types::TEXT, *item.text);
    if (item.html) store(types::HTML, *item.html);
    if (item.picture) store(types::PNG, *item.picture);
    if (!stored) return base::fail(std::string(NOT_COPIED));
    return out;
}

Status write_pasteboard_items(platform::Pasteboard& pasteboard, const std::vector<PasteboardItem>& items,
                              std::int64_t expected) {
    std::vector<platform::PasteboardItem> made;
    made.reserve(items.size());
    for (const auto& item : items) {
        auto one = pasteboard_item(pasteboard, item);
        if (!one) return std::unexpected(one.error());
        made.push_back(std::move(*one));
    }
    auto count = pasteboard.change_count();
    if (!count) return base::fail(std::string(NOT_COPIED));
    if (*count != expected) return base::ok();
    if (!pasteboard.clear() || !pasteboard.write_items(made)) return base::fail(std::string(NOT_COPIED));
    return base::ok();
}

Result<std::string> file_url(std::string_view path) {
    if (!path.starts_with('/') || !base::json::is_valid_utf8(path) || path.find('\0') != std::string_view::npos)
        return base::fail(std::string(UNREADABLE_PATH));
    // The characters a URL path keeps as they are; every other byte is
    // percent-encoded.
    constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kept.find(ch) != std::string_view::npos) {
            url += ch;
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    if (!url.ends_with('/') && is_folder(std::string(path))) url += '/';
    return url;
}

Status write_pasteboard_file(platform::Pasteboard& pasteboard, const std::string& path) {
    auto url = file_url(path);
    if (!url) return std::unexpected(url.error());
    if (!pasteboard.clear() || !pasteboard.write_file(*url, path)) return base::fail(std::string(FILE_NOT_COPIED));
    return base::ok();
}

Status copy_files(platform::Pasteboard& pasteboard, const std::vector<std::string>& paths,
                  const std::optional<std::string>& text, const std::optional<std::string>& html,
                  const std::optional<std::string>& replacing) {
    std::vector<platform::PasteboardItem> items;
    items.reserve(paths.size());
    bool stored = true;
    for (const auto& path : paths) {
        auto url = file_url(path);
        if (!url) return std::unexpected(url.error());
        platform::PasteboardItem item;
        auto store = [&](std::string_view type, const std::string& data) {
            if (pasteboard.accepts(type)) item.entries.emplace_back(std::string(type), data);
            else stored = false;
        };
        store(types::FILE_URL, *url);
        if (items.empty()) {
            if (text) store(types::TEXT, *text);
            if (html) store(types::HTML, *html);
        }
        if (!stored) return base::fail(std::string(FILE_NOT_COPIED));
        items.push_back(std::move(item));
    }
    if (replacing) {
        // Only in place of the copy the page has just made itself.
        auto current = pasteboard.string();
        auto offered = pasteboard.types();
        if (!current || !offered) return base::ok();
        if (current->value_or(std::string()) != *replacing || !*offered) return base::ok();
        const auto& list = **offered;
        if (std::find(list.begin(), list.end(), types::WEBKIT_MARKER) == list.end()) return base::ok();
    }
    if (!pasteboard.clear() || !pasteboard.write_items(items)) return base::fail(std::string(FILE_NOT_COPIED));
    return base::ok();
}

Status write_pasteboard_text(platform::Pasteboard& pasteboard, std::string_view text) {
    if (!pasteboard.clear() || !pasteboard.set_string(text)) return base::fail(std::string(MESSAGE_NOT_COPIED));
    return base::ok();
}

}  // namespace wynd::files
