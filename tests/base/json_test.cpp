#include "base/json.hpp"

#include <gtest/gtest.h>

namespace wynd::base::json {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string nested_objects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth, '}');
    return s;
}

struct ValueCase {
    const char* name;
    std::string text;
    bool accepted;
};

class StrictValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StrictValue, AcceptsOrRefuses) {
    const auto& c = GetParam();
    auto result = parse_value(c.text);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name << (result ? "" : ": " + result.error());
    if (!result) {
        // One plain sentence.
        EXPECT_FALSE(result.error().empty());
        EXPECT_EQ(result.error().back(), '.');
        EXPECT_EQ(result.error().find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictValue,
    ::testing::Values(
        ValueCase{"depth 128 arrays read", nested_arrays(128), true},
        ValueCase{"depth 129 arrays refused", nested_arrays(129), false},
        ValueCase{"depth 128 objects read", nested_objects(128), true},
        ValueCase{"depth 129 objects refused", nested_objects(129), false},
        ValueCase{"mixed depth 129 refused", "[" + nested_objects(128) + "]", false},
        ValueCase{"trailing characters refused", R"({"type":"stopped"} x)", false},
        ValueCase{"second value refused", R"({"a":1}{"a":2})", false},
        ValueCase{"trailing spaces read", "{\"type\":\"stopped\"}   ", true},
        ValueCase{"surrounding white space read", " \t\r\n{\"a\":1}\r\n\t ", true},
        ValueCase{"empty text refused", "", false},
        ValueCase{"white space only refused", "  \t", false},
        ValueCase{"byte order mark refused", "\xEF\xBB\xBF{}", false},
        ValueCase{"comment refused", "{} // note", false},
        ValueCase{"invalid UTF-8 in a string refused", "\"\xC3\x28\"", false},
        ValueCase{"lone surrogate escape refused", R"("\ud800")", false},
        ValueCase{"scalar read", "42", true},
        ValueCase{"NUL after value refused", std::string("{}\0", 3), false},
        ValueCase{"NUL then garbage refused", std::string("{}\0 x", 5), false},
        ValueCase{"raw NUL in a string refused", std::string("\"a\0b\"", 5), false}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(StrictValue, ErrorsDoNotEchoInputBytes) {
    // Error texts travel to pages as JSON strings and to logs as one line.
    for (std::string text : {std::string("{\"a\":\"\xFF\xFE\"}"), std::string("\xC3\x28 trailing"),
                             std::string("{} \xE2\x82")}) {
        auto result = parse_value(text);
        ASSERT_FALSE(result);
        EXPECT_TRUE(is_valid_utf8(result.error())) << result.error();
        EXPECT_NO_THROW((void)Json(result.error()).dump());
    }
    auto odd_key = parse_record("{\"a\\nb\":1,\"a\\nb\":2}", {{"a\nb"}});
    ASSERT_FALSE(odd_key);
    EXPECT_EQ(odd_key.error(), "The member \"a\\nb\" occurs more than once.");
}

TEST(StrictValue, KeepsLaterOfRepeatedKeysAtEveryLevel) {
    auto v = parse_value(R"({"a":1,"b":{"x":"first","x":"second"},"a":{"deep":true}})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ((*v)["a"], Json({{"deep", true}}));
    EXPECT_EQ((*v)["b"]["x"], "second");
}

TEST(StrictValue, KeepsTheDocumentsMemberOrder) {
    // A repeated member keeps the place of its first occurrence.
    auto v = parse_value(R"({"b":1,"a":{"z":1,"y":[{"d":0,"c":1}]},"c":true,"a":2})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->dump(), R"({"b":1,"a":2,"c":true})");
    auto nested = parse_value(R"([{"z":1,"y":[{"d":0,"c":1}]}])");
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->dump(), R"([{"z":1,"y":[{"d":0,"c":1}]}])");
}

// A page or a file may hold an object with a great many members; reading it
// must still find repeated names (the index of a large object) and keep order.
TEST(Tracked, ReadsAnObjectOfManyMembers) {
    constexpr int count = 200000;
    std::string text = "{\"inner\":{";
    for (int i = 0; i < count; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"m7\":\"again\",\"m199999\":\"last\"},\"after\":1}";
    auto read = parse_tracked(text);
    ASSERT_TRUE(read) << read.error();
    const auto& inner = read->value["inner"].get_ref<const Json::object_t&>();
    ASSERT_EQ(inner.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(read->repeated, (std::vector<std::string>{"/inner/m7", "/inner/m199999"}));
    EXPECT_EQ(inner.begin()->first, "m0");
    EXPECT_EQ((inner.begin() + 7)->first, "m7");
    EXPECT_EQ((inner.begin() + 7)->second, "again");
    EXPECT_EQ((inner.begin() + 123456)->first, "m123456");
    EXPECT_EQ((inner.begin() + 123456)->second, 123456);
    EXPECT_EQ((inner.end() - 1)->second, "last");
    EXPECT_EQ(read->value.begin().key(), "inner");
    EXPECT_EQ(read->value["after"], 1);
}

TEST(StrictLine, DropsCrOfCrLfEnding) {
    auto v = parse_line("{\"type\":\"stopped\"}\r");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ((*v)["type"], "stopped");
    EXPECT_FALSE(parse_line(""));
    EXPECT_FALSE(parse_line("\r"));
}

TEST(Tracked, ReportsRepeatedMembersByPointer) {
    auto r = parse_tracked(R"({"a":1,"a":2,"n":{"k/x":1,"k/x":2},"l":[{"z":0,"z":1}]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->repeated, (std::vector<std::string>{"/a", "/n/k~1x", "/l/0/z"}));
}

struct RecordCase {
    const char* name;
    std::string text;
    Undeclared policy;
    bool accepted;
};

class Record : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Record, AppliesItsRule) {
    const auto& c = GetParam();
    RecordRule rule{{"type", "message", "newerStore"}, c.policy};
    auto result = parse_record(c.text, rule);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name << (result ? "" : ": " + result.error());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Record,
    ::testing::Values(
        RecordCase{"plain", R"({"type":"failed","message":"x"})", Undeclared::ignore, true},
        RecordCase{"repeated declared member refused", R"({"type":"failed","message":"x","message":"y"})",
                   Undeclared::ignore, false},
        RecordCase{"repeated undeclared member ignored", R"({"message":"x","note":1,"note":2})",
                   Undeclared::ignore, true},
        RecordCase{"undeclared member ignored", R"({"message":"x","extra":1})", Undeclared::ignore, true},
        RecordCase{"undeclared member refused", R"({"message":"x","extra":1})", Undeclared::refuse, false},
        RecordCase{"repeated key inside a nested map kept", R"({"newerStore":{"a":1,"a":2}})", Undeclared::refuse,
                   true},
        RecordCase{"not an object refused", R"(["message"])", Undeclared::ignore, false},
        RecordCase{"depth limit still applies", "{\"message\":" + nested_arrays(128) + "}", Undeclared::ignore,
                   false}),
    [](const ::testing::TestParamInfo<RecordCase>& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Record, NestedRecordCheckedByItsOwnRule) {
    auto r = parse_tracked(R"({"type":"failed","newerStore":{"savedBy":"1","savedBy":"2"}})");
    ASSERT_TRUE(r);
    EXPECT_TRUE(check_record(*r, "", {{"type", "newerStore"}, Undeclared::ignore}));
    auto nested = check_record(*r, "/newerStore", {{"savedBy"}, Undeclared::ignore});
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "The member \"savedBy\" occurs more than once.");
}

TEST(Utf8, ValidatesEncodings) {
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}

}  // namespace
}  // namespace wynd::base::json
