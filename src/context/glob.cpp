#include "context/glob.hpp"

namespace wynd::context {

Glob::Glob(std::string text) : text_(std::move(text)) {
    std::string_view rest = text_;
    for (;;) {
        const auto star = rest.find('*');
        pieces_.emplace_back(rest.substr(0, star));
        if (star == std::string_view::npos) break;
        rest.remove_prefix(star + 1);
    }
}

bool Glob::matches(std::string_view label) const {
    // pieces_: literal runs separated by stars. The first must be a prefix and
    // (when there is a star) the last a suffix; the middle ones are found
    // left to right, which is enough for `*` that matches any run.
    if (pieces_.size() == 1) return label == pieces_.front();
    const std::string& first = pieces_.front();
    const std::string& last = pieces_.back();
    if (label.size() < first.size() + last.size()) return false;
    if (!label.starts_with(first) || !label.ends_with(last)) return false;
    std::string_view middle = label.substr(first.size(), label.size() - first.size() - last.size());
    for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
        const auto found = middle.find(pieces_[i]);
        if (found == std::string_view::npos) return false;
        middle.remove_prefix(found + pieces_[i].size());
    }
    return true;
}

}  // namespace wynd::context
