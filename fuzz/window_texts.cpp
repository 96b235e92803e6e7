// Fuzzes the texts other X clients set on their windows, as the window list
// reads them: the owner's name from WM_CLASS and the title from _NET_WM_NAME
// or WM_NAME. Every text must come out as valid UTF-8 that the window
// list's JSON takes, Latin-1 one character per byte, UTF-8 unchanged where
// it was valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backends/gtk/window_texts.hpp"
#include "base/json.hpp"

using namespace wynd;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_text(const std::string& text) {
    check(base::json::is_valid_utf8(text));
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = text;
    check(!entry.dump().empty());
}

std::size_t latin1_size(std::string_view bytes) {
    std::size_t size = 0;
    for (unsigned char c : bytes) size += c < 0x80 ? 1 : 2;
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says which title properties the window has; the rest
    // is every property's value.
    const std::uint8_t flags = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    if (auto owner = gtk::window_class_name(bytes)) {
        check_text(*owner);
        check(owner->find('\0') == std::string::npos);
        const auto first = bytes.find('\0');
        check(first != std::string_view::npos);
        const auto rest = bytes.substr(first + 1);
        check(owner->size() == latin1_size(rest.substr(0, rest.find('\0'))));
    } else {
        check(bytes.find('\0') == std::string_view::npos);
    }

    std::optional<std::string_view> net_name;
    if (flags & 1) net_name = bytes;
    std::optional<gtk::TextProperty> name;
    if (flags & 2) name = gtk::TextProperty{bytes, (flags & 4) != 0};
    auto title = gtk::window_title(net_name, name);
    check(title.has_value() == (net_name || name));
    if (title) {
        check_text(*title);
        if (!net_name && name->latin1) check(title->size() == latin1_size(bytes));
        else if (base::json::is_valid_utf8(bytes)) check(*title == bytes);
    }
    return 0;
}
