#pragma once
// The CLIPBOARD selection (pasteboard.cpp).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/pasteboard.hpp"

namespace wynd::gtk {

// The CLIPBOARD selection (pasteboard.cpp).
std::unique_ptr<platform::Pasteboard> make_pasteboard(GtkDesktop::Impl& impl);
// What a selection or a drag offers (pasteboard.cpp): the text for the text
// targets, and the bytes of every other target, by target.
struct SelectionOffer {
    std::optional<std::string> text;
    std::vector<std::pair<std::string, std::string>> targets;
};
// Several pasteboard items flattened into the targets of one selection.
SelectionOffer flatten_items(const std::vector<platform::PasteboardItem>& items);

}  // namespace wynd::gtk
