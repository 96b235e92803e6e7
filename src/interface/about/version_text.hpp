#pragma once
// The texts and layout of the About window that do not need a window: the
// version line under the product name, the fuller version info the copy
// button puts on the clipboard, and where the centred rows go.

#include <string>
#include <string_view>

namespace wynd::about {

// "Version <major.minor.patch>" with " (Beta)", " (Nightly)" or
// " (Development)" for those channels.
std::string version_line(std::string_view version, std::string_view channel);
// "Wynd <core>", with the channel label and "build <n>" (the pre-release
// after its first full stop) in parentheses when there are any.
std::string version_info(std::string_view version, std::string_view channel);

// The x of a row of `width` points centred in the 280-point window, rounded
// to a whole point, halves away from zero.
double centred_x(double width);
// The x of the link row: "Terms" (width `terms`), a 16-point dot, then
// "Acknowledgements" (width `acknowledgements`).
double link_row_x(double terms, double acknowledgements);

}  // namespace wynd::about
