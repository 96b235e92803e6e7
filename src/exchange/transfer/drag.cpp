#include "exchange/transfer/drag.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/drag.hpp"
#include "base/io.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "exchange/native_attachments/references.hpp"
#include "platform/pointer.hpp"
#include "shell/app.hpp"

namespace wynd::transfer {
namespace {

using Json = nlohmann::ordered_json;

// The current drag-out's end: filled when a drag starts, emptied (and
// called) when it ends. Main thread only.
thread_local std::optional<std::function<void(bool)>> current;

Result<std::optional<double>> optional_number(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<double>();
    if (!found->is_number()) return base::fail(std::string("a preview whose \"") + key + "\" is a number or null");
    return std::optional<double>(found->get<double>());
}

// `text` without Unicode white space at either end.
std::string_view trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t at = start;
        if (!base::is_white_space(base::next_code_point(text, at))) break;
        start = at;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t at = end;
        if (!base::is_white_space(base::previous_code_point(text, start, at))) break;
        end = at;
    }
    return text.substr(start, end - start);
}

}  // namespace

Result<DragPreview> read_drag_preview(const Json& value) {
    constexpr const char* shape = "a preview {width, height, x, y} of numbers, with no other key";
    if (!value.is_object()) return base::fail(shape);
    for (const auto& [key, member] : value.items()) {
        if (key != "width" && key != "height" && key != "x" && key != "y") return base::fail(shape);
    }
    auto width = value.find("width");
    auto height = value.find("height");
    if (width == value.end() || height == value.end() || !width->is_number() || !height->is_number())
        return base::fail(shape);
    DragPreview preview{width->get<double>(), height->get<double>(), {}, {}};
    auto x = optional_number(value, "x");
    if (!x) return std::unexpected(x.error());
    auto y = optional_number(value, "y");
    if (!y) return std::unexpected(y.error());
    preview.x = *x;
    preview.y = *y;
    return preview;
}

DrawnPreview drawn(const DragPreview& preview) {
    DrawnPreview out;
    out.scale = std::min(1.0, 240.0 / std::max({1.0, preview.width, preview.height}));
    out.width = std::max(1.0, preview.width * out.scale);
    out.height = std::max(1.0, preview.height * out.scale);
    out.hot_x = preview.x.value_or(preview.width / 2) * out.scale;
    out.hot_y = preview.y.value_or(preview.height / 2) * out.scale;
    return out;
}

std::string promised_name(std::string_view text) {
    std::string_view line;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view candidate = text.substr(start, end - start);
        if (candidate.ends_with('\r')) candidate.remove_suffix(1);
        if (!trimmed(candidate).empty()) {
            line = trimmed(candidate);
            break;
        }
        start = end + 1;
    }
    // At most 60 characters, the ones a file name cannot hold made spaces.
    std::string name;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < line.size() && kept < 60; ++kept) {
        const std::size_t from = at;
        const std::int32_t c = base::next_code_point(line, at);
        if (c == '/' || c == ':' || c == '\\' || (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F))
            name += ' ';
        else
            name.append(line.substr(from, at - from));
    }
    std::string_view rest = trimmed(name);
    while (rest.starts_with('.')) rest.remove_prefix(1);
    rest = trimmed(rest);
    return (rest.empty() ? std::string("Note") : std::string(rest)) + ".txt";
}

bool write_promise(const std::string& path, std::string_view text) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = base::write_fully(fd, text.data(), text.size()) == 0;
    return ::close(fd) == 0 && ok;
}

namespace drag {

bool running() { return current.has_value(); }

Result<bool> start(const shell::AppHandle& app, const std::string& label, const std::vector<files::PasteboardItem>& items,
                   const DragPreview& preview, std::function<void(bool taken)> taken) {
    if (!app.is_main_thread()) return base::fail(std::string(NOT_MAIN_THREAD));
    auto pointer = app.facilities().pointer.read();
    if (!pointer || (pointer->buttons & 1u) == 0) return false;
    if (current) return false;

    const DrawnPreview size = drawn(preview);
    platform::ItemDrag drag;
    drag.label = label;
    drag.preview.width = size.width;
    drag.preview.height = size.height;
    drag.preview.hot_x = size.hot_x;
    drag.preview.hot_y = size.hot_y;
    if (!items.empty() && items[0].path && base::json::is_valid_utf8(*items[0].path)) {
        const std::string& path = *items[0].path;
        drag.preview.picture = items[0].picture;
        // The file itself, when the item carries no picture of it: read
        // without blocking and only when it is a regular file, so a FIFO
        // named like a picture shows its icon instead of holding the main
        // thread.
        if (!drag.preview.picture && native_attachments::mime_for(path).starts_with("image/"))
            drag.preview.image_data = files::read_picture_file(path);
        drag.preview.icon_of = path;
    }
    for (const auto& item : items) {
        if (item.text && !item.path && !item.url) {
            std::string text = *item.text;
            drag.items.emplace_back(platform::DragPromise{
                promised_name(text), text, item.html,
                [text](const std::string& path) { return write_promise(path, text); }});
            continue;
        }
        auto made = files::pasteboard_item(app.facilities().pasteboard, item);
        if (!made) return std::unexpected(made.error());
        drag.items.emplace_back(std::move(*made));
    }

    current = std::move(taken);
    auto started = app.facilities().drag.drag_items(drag, [](bool taken) {
        if (!current) return;
        auto end = std::move(*current);
        current.reset();
        if (end) end(taken);
    });
    if (!started || !*started) current.reset();
    if (!started) {
        if (started.error() == platform::NO_DRAG_EVENT) return base::fail(std::string(NO_START));
        return std::unexpected(started.error());
    }
    return *started;
}

}  // namespace drag
}  // namespace wynd::transfer
