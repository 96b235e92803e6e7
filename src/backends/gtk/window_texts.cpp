#include "backends/gtk/window_texts.hpp"

#include "base/utf8.hpp"

namespace wynd::gtk {

std::optional<std::string> window_class_name(std::string_view wm_class) {
    const auto split = wm_class.find('\0');
    if (split == std::string_view::npos) return std::nullopt;
    std::string_view owner = wm_class.substr(split + 1);
    owner = owner.substr(0, owner.find('\0'));
    return base::latin1_to_utf8(owner);
}

std::optional<std::string> window_title(std::optional<std::string_view> net_name, std::optional<TextProperty> name) {
    if (net_name) return base::utf8_lossy(*net_name);
    if (name) return name->latin1 ? base::latin1_to_utf8(name->bytes) : base::utf8_lossy(name->bytes);
    return std::nullopt;
}

}  // namespace wynd::gtk
