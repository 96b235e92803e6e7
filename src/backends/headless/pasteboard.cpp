// The headless desktop's pasteboard and its control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/pasteboard.hpp"

#include "backends/headless/control_protocol.hpp"
#include "base/base64.hpp"

#include <algorithm>

namespace wynd::headless {

Result<platform::PasteboardContents> HeadlessPasteboard::read_general() {
    std::lock_guard lock(mutex_);
    return contents_;
}

Status HeadlessPasteboard::write_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return base::fail("The pasteboard refused the text.");
    contents_.items = {platform::PasteboardItem{{{std::string(platform::pasteboard_type::TEXT), std::string(text)}}}};
    ++contents_.change_count;
    return base::ok();
}

bool HeadlessPasteboard::accepts(std::string_view type) {
    std::lock_guard lock(mutex_);
    return std::find(refused_types_.begin(), refused_types_.end(), type) == refused_types_.end();
}

Status HeadlessPasteboard::clear() {
    std::lock_guard lock(mutex_);
    contents_.items.clear();
    ++contents_.change_count;
    return base::ok();
}

Status HeadlessPasteboard::write_items(const std::vector<platform::PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return base::fail("The pasteboard refused the items.");
    contents_.items.insert(contents_.items.end(), items.begin(), items.end());
    return base::ok();
}

Status HeadlessPasteboard::set_string(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return base::fail("The pasteboard refused the text.");
    contents_.items.push_back(platform::PasteboardItem{{{std::string(platform::pasteboard_type::TEXT), std::string(text)}}});
    return base::ok();
}

Status HeadlessPasteboard::write_file(std::string_view url, std::string_view path) {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return base::fail("The pasteboard refused the file.");
    contents_.items.push_back(platform::PasteboardItem{{{std::string(platform::pasteboard_type::FILE_URL), std::string(url)},
                                                        {std::string(platform::pasteboard_type::TEXT), std::string(path)}}});
    return base::ok();
}

void HeadlessPasteboard::refuse_types(std::vector<std::string> types) {
    std::lock_guard lock(mutex_);
    refused_types_ = std::move(types);
}

void HeadlessPasteboard::refuse_writes(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_writes_ = refuse;
}

void HeadlessPasteboard::set_general(std::vector<platform::PasteboardItem> items) {
    std::lock_guard lock(mutex_);
    contents_.items = std::move(items);
    ++contents_.change_count;
}

Result<std::vector<platform::PasteboardItem>> pasteboard_items(const nlohmann::ordered_json& items) {
    if (!items.is_array()) return base::fail("The pasteboard items must be an array of items.");
    std::vector<platform::PasteboardItem> out;
    for (const auto& item : items) {
        if (!item.is_array()) return base::fail("A pasteboard item must be an array of entries.");
        platform::PasteboardItem entry;
        for (const auto& type : item) {
            if (!type.is_object() || !type.contains("type") || !type["type"].is_string())
                return base::fail("A pasteboard entry needs a text \"type\".");
            std::string data;
            if (type.contains("text") && type["text"].is_string()) {
                data = type["text"].get<std::string>();
            } else if (type.contains("base64") && type["base64"].is_string()) {
                auto decoded = base::base64_decode(type["base64"].get<std::string>());
                if (!decoded) return base::fail("A pasteboard entry's base64 does not decode.");
                data = std::move(*decoded);
            } else if (!type.contains("text") && !type.contains("base64")) {
                data.clear();  // a type offered without data (a drag's enter)
            } else {
                return base::fail("A pasteboard entry's \"text\" or \"base64\" must be text.");
            }
            entry.entries.emplace_back(type["type"].get<std::string>(), std::move(data));
        }
        out.push_back(std::move(entry));
    }
    return out;
}

namespace control {
namespace {

std::string set_pasteboard(HeadlessDesktop& desktop, const Json& request) {
    auto items = pasteboard_items(request.contains("items") ? request["items"] : Json::array());
    if (!items) return err(items.error());
    desktop.pasteboard().set_general(std::move(*items));
    return ok(nullptr);
}

constexpr Operation kPasteboardOperations[] = {
    {"set_pasteboard", set_pasteboard},
};

}  // namespace

std::span<const Operation> pasteboard_operations() { return kPasteboardOperations; }

}  // namespace control
}  // namespace wynd::headless
