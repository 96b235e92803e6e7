#pragma once
// Window and web view label patterns: `*` matches any run of characters
// (including none); every other character matches itself.

#include <string>
#include <string_view>
#include <vector>

namespace wynd::context {

class Glob {
public:
    explicit Glob(std::string text);

    const std::string& text() const { return text_; }
    bool matches(std::string_view label) const;

private:
    std::string text_;
    std::vector<std::string> pieces_;  // the literal runs between the stars
};

}  // namespace wynd::context
