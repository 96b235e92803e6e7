// The window list's row rules over loosely typed entries, as every desktop
// hands them over.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "observation/window_list/window_list.hpp"
#include "shell/app.hpp"

namespace wynd::window_list {
namespace {

using Entry = platform::WindowEntry;

Entry good() {
    return Entry::parse(R"({"number":42,"ownerPid":7,"layer":0,"ownerName":"Owner","name":"Title",
        "bounds":{"X":10,"Y":20.5,"Width":200,"Height":100},"alpha":0.5})");
}

Entry with(const char* key, Entry value) {
    auto entry = good();
    entry[key] = std::move(value);
    return entry;
}

Entry without(const char* key) {
    auto entry = good();
    entry.erase(key);
    return entry;
}

TEST(WindowListRows, EachEntryIsReadOrDroppedByItsRules) {
    Entry no_height = good();
    no_height["bounds"].erase("Height");
    Entry text_width = good();
    text_width["bounds"]["Width"] = "200";
    struct Case {
        const char* name;
        Entry entry;
        bool kept;
    };
    const Case cases[] = {
        {"well formed", good(), true},
        {"number given as a float, even integral", with("number", 42.0), false},
        {"number 4294967296", with("number", 4294967296ull), false},
        {"number -1", with("number", -1), false},
        {"number 4294967295", with("number", 4294967295ull), true},
        {"number absent", without("number"), false},
        {"number as text", with("number", "42"), false},
        {"pid 4294967296", with("ownerPid", 4294967296ull), false},
        {"pid -1", with("ownerPid", -1), false},
        {"pid 4294967295", with("ownerPid", 4294967295ull), true},
        {"pid as float", with("ownerPid", 7.0), false},
        {"negative layer", with("layer", -20), true},
        {"layer as float", with("layer", 0.0), false},
        {"layer absent", without("layer"), false},
        {"owner name absent", without("ownerName"), true},
        {"name absent", without("name"), true},
        {"name a number", with("name", 5), false},
        {"owner name an object", with("ownerName", Entry::object()), false},
        {"alpha absent", without("alpha"), true},
        {"alpha a string", with("alpha", "1"), false},
        {"alpha an integer", with("alpha", 1), true},
        {"bounds lacking Height", no_height, false},
        {"bounds with a text", text_width, false},
        {"bounds not an object", with("bounds", Entry::array({1, 2, 3, 4})), false},
        {"bounds absent", without("bounds"), false},
        {"not an object", Entry::array({42}), false},
        {"null", Entry(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_row(c.entry).has_value(), c.kept);
    }
}

TEST(WindowListRows, AbsentTextsAndAlphaTakeTheirDefaultsAndValuesAreCopied) {
    auto entry = good();
    entry.erase("name");
    entry.erase("ownerName");
    entry.erase("alpha");
    entry["layer"] = -20;
    auto row = read_row(entry);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->number, 42u);
    EXPECT_EQ(row->owner_pid, 7u);
    EXPECT_EQ(row->layer, -20);
    EXPECT_EQ(row->name, "");
    EXPECT_EQ(row->owner_name, "");
    EXPECT_EQ(row->alpha, 1.0);
    EXPECT_EQ(row->bounds, (Bounds{10, 20.5, 200, 100}));
}

struct Listing : ::testing::Test, wynd::testing::HeadlessApp {
    void SetUp() override {
        start_app();
    }
};

TEST_F(Listing, SkipsMalformedEntriesKeepsOrderAndFailsOnlyWithoutAList) {
    auto second = good();
    second["number"] = 43;
    desktop->window_list().set_entries(std::vector<Entry>{good(), Entry("not a window"), with("name", 5), second});
    auto rows = list(*app);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].number, 42u);
    EXPECT_EQ((*rows)[1].number, 43u);

    desktop->window_list().set_entries(std::vector<Entry>{});
    rows = list(*app);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());

    desktop->window_list().set_entries(std::nullopt);
    rows = list(*app);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), "Wynd could not list the windows.");
}

TEST_F(Listing, OtherProcessesWindowNamesStayHiddenWithoutScreenCapture) {
    auto own = good();
    own["ownerPid"] = ::getpid();
    own["name"] = "Own";
    desktop->window_list().set_entries(std::vector<Entry>{good(), own});
    desktop->privacy().set_screen_capture_allowed(false);
    auto rows = list(*app);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].name, "");
    EXPECT_EQ((*rows)[1].name, "Own");
    desktop->privacy().set_screen_capture_allowed(true);
    EXPECT_EQ(list(*app)->front().name, "Title");
}

}  // namespace
}  // namespace wynd::window_list
