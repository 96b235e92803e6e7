#pragma once
// The texts of a window as its X client set them, decoded to UTF-8: the
// owner's name from WM_CLASS and the title from _NET_WM_NAME or WM_NAME.
// Any client may write any bytes there; every text given back is valid
// UTF-8. Plain functions over the property bytes: no X connection.

#include <optional>
#include <string>
#include <string_view>

namespace wynd::gtk {

// An 8-bit text property's bytes and whether its type is STRING (Latin-1);
// other types are read as UTF-8.
struct TextProperty {
    std::string_view bytes;
    bool latin1 = false;
};

// WM_CLASS holds the instance name, a NUL, the class name and usually a
// closing NUL: the class name (Latin-1, up to its NUL), nothing without a
// first NUL.
std::optional<std::string> window_class_name(std::string_view wm_class);

// `net_name` (UTF-8, invalid bytes replaced) when given, else `name`;
// nothing when neither is.
std::optional<std::string> window_title(std::optional<std::string_view> net_name, std::optional<TextProperty> name);

}  // namespace wynd::gtk
