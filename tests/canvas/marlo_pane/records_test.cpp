// The canvas pane's records: the editor address rule (checked against
// Node's URL parser), the update and target readers, page rectangles, and
// which calling pages may drive the pane.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include <wynd/build_settings.hpp>

#include "app/quick_look/rect.hpp"
#include "base/json.hpp"
#include "canvas/marlo_pane/records.hpp"
#include "common/temp_dir.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/support/app.hpp"

namespace wynd::marlo_pane {
namespace {

using Json = nlohmann::ordered_json;

const std::string kHost = WYND_MARLO_EDITOR_HOST;
const std::string kEditor = "https://" + kHost + "/projects/";

std::string base_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct AddressCase {
    std::string text;
    bool accepted;
};

std::vector<AddressCase> address_cases() {
    const std::string preview_host = std::string(WYND_MARLO_PREVIEW_PREFIX) + "feat-9x" + WYND_MARLO_PREVIEW_SUFFIX;
    return {
        {kEditor + "p1", true},
        {kEditor + std::string(128, 'a'), true},
        {kEditor + std::string(129, 'a'), false},
        {kEditor + "A-b_9", true},
        {kEditor, false},                        // empty id
        {kEditor + "p1/", false},                // trailing slash
        {kEditor + "p%31", false},               // percent-escape
        {kEditor + "p 1", false},                // space, escaped by the parser
        {"https://" + kHost + "/project/p1", false},
        {kEditor + "p1?", false},                // a bare "?"
        {kEditor + "p1?a=1", false},
        {kEditor + "p1#x", false},
        {"http://" + kHost + "/projects/p1", false},
        {"https://" + kHost + ":443/projects/p1", true},   // the default port is dropped
        {"https://" + kHost + ":8443/projects/p1", false},
        {"https://user@" + kHost + "/projects/p1", false},
        {"https://:pw@" + kHost + "/projects/p1", false},
        {"HTTPS://" + base_upper(kHost) + "/projects/p1", true},  // scheme and host lower-cased
        {"https://" + kHost + "/projects/x/../y", true},        // dot segments resolved
        {"https://" + kHost + "/projects/./y", true},
        {"https://" + kHost + "/other/../projects/y", true},
        {"https://" + std::string(WYND_MARLO_STAGING_HOST) + "/projects/p1", true},
        {"https://" + preview_host + "/projects/p1", true},
        {"https://" + std::string(WYND_MARLO_PREVIEW_PREFIX) + WYND_MARLO_PREVIEW_SUFFIX + "/projects/p1", false},
        {"https://" + std::string(WYND_MARLO_PREVIEW_PREFIX) + "a_b" + WYND_MARLO_PREVIEW_SUFFIX + "/projects/p1", false},
        {"https://" + std::string(WYND_MARLO_PREVIEW_PREFIX) + "a.b" + WYND_MARLO_PREVIEW_SUFFIX + "/projects/p1", false},
        {"https://x." + kHost + "/projects/p1", false},
        {"https://" + kHost + "./projects/p1", false},
        {"not a url", false},
        {"", false},
    };
}

// Node's reading of each address: its href, or null when it does not parse.
Json node_hrefs(const std::vector<AddressCase>& cases) {
    wynd::testing::TempDir dir("wynd-editor-url");
    Json inputs = Json::array();
    for (const auto& c : cases) inputs.push_back(c.text);
    std::ofstream(dir / "inputs.json") << inputs.dump();
    std::ofstream(dir / "read.mjs") << R"(
import { readFileSync } from 'node:fs';
const inputs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(inputs.map((text) => {
  try { return new URL(text).href; } catch { return null; }
})));
)";
    const std::string command = "node " + (dir / "read.mjs").string() + " " + (dir / "inputs.json").string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer{};
    while (pipe != nullptr && std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    if (pipe != nullptr) pclose(pipe);
    return Json::parse(output, nullptr, false);
}

TEST(EditorUrl, AcceptsOnlyEditorProjectPagesAsNodeReadsThem) {
    const auto cases = address_cases();
    const Json hrefs = node_hrefs(cases);
    ASSERT_TRUE(hrefs.is_array()) << "Node gave no report";
    ASSERT_EQ(hrefs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        const auto url = editor_url(cases[i].text);
        EXPECT_EQ(url.has_value(), cases[i].accepted);
        if (url) {
            EXPECT_EQ(url->href(), hrefs[i].get<std::string>()) << "read as Node reads it";
        }
    }
}

// A reader's verdict on a text: "" for a value, else its message.
std::string verdict_of(std::string_view text) {
    auto read = base::json::parse_tracked(text);
    if (!read) return "unreadable: " + read.error();
    auto update = read_update(read->value, "", read->repeated);
    return update ? std::string(mode_of(*update)) : update.error();
}

TEST(UpdateReader, ReadsEachModeAndNamesWhatIsWrong) {
    const std::string u = "\"url\":\"" + kEditor + "p\"";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"mode\":\"open\",\"session\":\"s\",\"conversationId\":\"v\"," + u + "}", "open"},
        {"{\"mode\":\"open\",\"session\":\"s\",\"conversationId\":\"v\",\"bounds\":null,\"cardId\":null," + u + "}", "open"},
        {"{\"mode\":\"release\",\"session\":1,\"url\":[],\"anything\":{}}", "release"},
        {"{\"mode\":\"warm\",\"conversationId\":\"v\",\"extra\":true," + u + "}", "warm"},
        {"{\"mode\":\"position\",\"session\":\"s\",\"bounds\":[1,2,3,4,5,6]}", "position"},
        {"{\"mode\":\"close\",\"session\":\"s\"}", "close"},
        {"{\"mode\":\"reload\",\"session\":\"s\"}", "reload"},
        {"{\"mode\":\"open\",\"conversationId\":\"v\"," + u + "}", "missing field `session`"},
        {"{\"mode\":\"warm\"," + u + "}", "missing field `conversationId`"},
        {"{\"mode\":\"warm\",\"conversationId\":\"v\"}", "missing field `url`"},
        {"{\"session\":\"s\"}", "missing field `mode`"},
        {"{\"mode\":\"show\"}",
         "unknown variant `show`, expected one of `warm`, `open`, `position`, `close`, `reload`, `release`"},
        {"{\"mode\":\"close\",\"session\":\"s\",\"session\":\"t\"}", "duplicate field `session`"},
        {"{\"mode\":\"warm\",\"conversationId\":\"v\"," + u + "," + u + "}", "duplicate field `url`"},
        {"{\"mode\":\"close\",\"session\":7}", "invalid type for `session`, expected a string"},
        {"{\"mode\":\"warm\",\"conversationId\":\"v\",\"cardId\":3," + u + "}",
         "invalid type for `cardId`, expected a string or null"},
        {"{\"mode\":\"position\",\"session\":\"s\",\"bounds\":[1,2,3,4,5]}", "invalid length 5 of `bounds`, expected 6 numbers"},
        {"{\"mode\":\"position\",\"session\":\"s\",\"bounds\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"viewportWidth\":5}}",
         "missing field `bounds.viewportHeight`"},
        {"{\"mode\":\"position\",\"session\":\"s\",\"bounds\":{\"x\":1,\"x\":1,\"y\":2,\"width\":3,\"height\":4,"
         "\"viewportWidth\":5,\"viewportHeight\":6}}",
         "duplicate field `bounds.x`"},
        {"[]", "invalid type: expected a MARLO pane update object"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(verdict_of(text), expected);
    }
}

TEST(UpdateReader, KeepsTheFieldsOfAnOpenUpdate) {
    auto update = read_update(Json::parse(R"({"mode":"open","session":"s1","cardId":"c1","conversationId":"v1",
        "url":"u","bounds":{"x":1,"y":2.5,"width":3,"height":4,"viewportWidth":5,"viewportHeight":6,"z":0}})"));
    ASSERT_TRUE(update) << update.error();
    const auto& open = std::get<Open>(*update);
    EXPECT_EQ(open.session, "s1");
    EXPECT_EQ(open.target, (Target{"u", "v1", "c1"}));
    EXPECT_EQ(open.bounds, (quick_look::CssViewportRect{1, 2.5, 3, 4, 5, 6}));
    EXPECT_EQ(to_json(open.target).dump(), R"({"cardId":"c1","conversationId":"v1","url":"u"})");
    auto target = read_target(Json::parse(R"({"conversationId":"v","url":"u","cardId":null,"other":1})"));
    ASSERT_TRUE(target);
    EXPECT_EQ(to_json(*target).dump(), R"({"cardId":null,"conversationId":"v","url":"u"})");
}

TEST(PageRect, MapsIntoViewPointsOrGivesNone) {
    using quick_look::CssViewportRect;
    using quick_look::ViewRect;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CssViewportRect rect;
        bool flipped;
        double w, h;
        std::optional<ViewRect> expected;
    };
    const Case cases[] = {
        {{10, 20, 100, 50, 1000, 800}, true, 500, 400, ViewRect{5, 10, 50, 25}},
        {{10, 20, 100, 50, 1000, 800}, false, 500, 400, ViewRect{5, 365, 50, 25}},
        {{10, 20, 100, 50, 0, 800}, true, 500, 400, ViewRect{10, 10, 100, 25}},
        {{10, 20, 0, 50, 1000, 800}, true, 500, 400, std::nullopt},
        {{nan, 20, 100, 50, 1000, 800}, true, 500, 400, std::nullopt},
        {{10, 20, 100, 50, 1000, 800}, true, 500, 0, std::nullopt},
        {{-100, 0, 100, 50, 500, 400}, true, 500, 400, std::nullopt},
        {{500, 0, 100, 50, 500, 400}, true, 500, 400, std::nullopt},
        {{-50, -10, 100, 50, 500, 400}, true, 500, 400, ViewRect{-50, -10, 100, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quick_look::css_rect_to_view_points(c.rect, c.flipped, c.w, c.h), c.expected)
            << c.rect.x << "," << c.rect.width << " flipped " << c.flipped;
    }
    auto array = quick_look::read_css_viewport_rect(Json::parse("[10,20,100,50,1000,800]"), "rect");
    auto object = quick_look::read_css_viewport_rect(
        Json::parse(R"({"x":10,"y":20,"width":100,"height":50,"viewportWidth":1000,"viewportHeight":800})"), "rect");
    ASSERT_TRUE(array && object);
    EXPECT_EQ(*array, *object);
}

TEST(SurfaceCheck, OnlyTheTwoHostPagesMayDriveThePane) {
    const std::string remote = "https://" WYND_REMOTE_UI_HOST;
    struct Case {
        const char* label;
        std::string url;
        bool active;
        std::string verdict;  // "main", "window" or the refusal
    };
    const std::string shell_refusal(skin::SHELL_REFUSAL), active_refusal(skin::ACTIVE_PAGE_REFUSAL);
    const Case cases[] = {
        {"window", "wynd-page://localhost/window.html", false, "window"},
        {"window", "https://elsewhere.example/", false, shell_refusal},
        {"main", remote + "/cobalt/", true, "main"},
        {"main", remote + "/cobalt/", false, active_refusal},
        {"main", remote + "/board/", true, active_refusal},
        {"main", "wynd-page://localhost/index.html", true, active_refusal},
        {"overlay", "wynd-page://localhost/overlay.html", true, std::string(WRONG_SURFACE)},
        {"wynd-other", "wynd-page://localhost/window.html", true, std::string(WRONG_SURFACE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.url);
        skin::testing::SkinApp app;
        app.manage_preference(skin::State{skin::Skin::custom, "", c.active, std::nullopt});
        skin::set_extra_origin(remote);
        auto page = app.open(c.label, c.url);
        auto surface = Surface::require(app.handle(), page);
        EXPECT_EQ(surface ? std::string(surface->label()) : surface.error(), c.verdict);
    }
}

}  // namespace
}  // namespace wynd::marlo_pane
