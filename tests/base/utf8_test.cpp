#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wynd::base {
namespace {

// Every code point of `text`, forwards and then backwards.
std::vector<std::int32_t> forwards(std::string_view text) {
    std::vector<std::int32_t> out;
    for (std::size_t at = 0; at < text.size();) out.push_back(next_code_point(text, at));
    return out;
}

std::vector<std::int32_t> backwards(std::string_view text) {
    std::vector<std::int32_t> out;
    for (std::size_t at = text.size(); at > 0;) out.insert(out.begin(), previous_code_point(text, 0, at));
    return out;
}

TEST(Utf8, DecodesWellFormedAndRefusesIllFormedSequencesBothWays) {
    struct Case {
        std::string text;
        std::vector<std::int32_t> forward;
        std::vector<std::int32_t> backward;
    };
    const std::vector<Case> cases = {
        {"a\x7F", {'a', 0x7F}, {'a', 0x7F}},
        {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}, {0x80, 0x7FF}},
        {"\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}, {0x800, 0xFFFF}},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}, {0x10000, 0x10FFFF}},
        {"\xC0\xAF", {-1, -1}, {-1, -1}},                   // overlong '/'
        {"\xE0\x80\xAF", {-1, -1, -1}, {-1, -1, -1}},       // overlong '/'
        {"\xED\xA0\x80", {-1, -1, -1}, {-1, -1, -1}},       // a surrogate
        {"\xF4\x90\x80\x80", {-1, -1, -1, -1}, {-1, -1, -1, -1}},  // past U+10FFFF
        {"\xE2\x82", {-1, -1}, {-1, -1}},                   // cut short
        {"x\x80y", {'x', -1, 'y'}, {'x', -1, 'y'}},         // stray continuation
        {"\xC3\xA9\x80", {0xE9, -1}, {0xE9, -1}},           // one continuation too many
    };
    for (const auto& c : cases) {
        EXPECT_EQ(forwards(c.text), c.forward) << ::testing::PrintToString(c.text);
        EXPECT_EQ(backwards(c.text), c.backward) << ::testing::PrintToString(c.text);
    }
}

TEST(Utf8, PreviousNeverReadsBeforeItsBeginning) {
    const std::string text = "\xE2\x80\x83" "a";
    std::size_t at = 3;
    // From byte 1 the em space's lead byte is out of reach: two stray bytes.
    EXPECT_EQ(previous_code_point(text, 1, at), -1);
    EXPECT_EQ(at, 2u);
}

TEST(Utf8, WhiteSpaceIsUnicodesSet) {
    for (std::int32_t c : {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(c)) << std::hex << c;
    for (std::int32_t c : {-1, 0x08, 0x0E, 0x1F, 0x61, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001})
        EXPECT_FALSE(is_white_space(c)) << std::hex << c;
}

}  // namespace
}  // namespace wynd::base
