// The outside-application catalogue: the built-in document as read, the
// reader's refusals, and links opened in the catalogued applications
// through the headless desktop's recording opener, the macOS way and the
// Linux way.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "observation/app_identities/identities.hpp"
#include "observation/app_identities/open_in_app.hpp"
#include "shell/app.hpp"

namespace wynd::app_identities {
namespace {

using Ids = std::vector<std::string>;

TEST(Catalogue, TheDocumentListsItsEntriesInKeyOrder) {
    const auto& catalogue = identities();
    std::vector<std::string> keys;
    for (const auto& [key, identity] : catalogue.connections) keys.push_back(key);
    EXPECT_EQ(keys, (Ids{"affinity", "after-effects", "arena", "blender", "canva", "davinci-resolve", "figma",
                         "glyphs", "granola", "illustrator", "indesign", "jitter", "linear", "marlo", "notion",
                         "paper", "photoshop", "premiere", "savee", "unity", "unreal-engine"}));
    ASSERT_EQ(catalogue.browsers.size(), 8u);
    EXPECT_EQ(catalogue.browsers[0].bundle_ids, (Ids{"com.google.Chrome", "com.google.Chrome.canary"}));
    EXPECT_EQ(catalogue.browsers[7].bundle_ids, Ids{"com.operasoftware.Opera"});
    for (const char* key : {"marlo", "arena", "canva", "jitter", "savee"})
        EXPECT_TRUE(catalogue.connections.at(key).bundle_ids.empty()) << key;
    EXPECT_EQ(catalogue.connections.at("premiere").label, "Premiere Pro");
    EXPECT_EQ(catalogue.connections.at("figma").links.size(), 4u);
    ASSERT_EQ(catalogue.connections.at("paper").links.size(), 1u);
    EXPECT_EQ(catalogue.connections.at("paper").links[0].on_linux, "paper://file/");
    EXPECT_EQ(&identities(), &catalogue) << "read once, shared";
    const auto all = catalogue_bundle_ids();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(Catalogue, TheReaderRefusesWhatTheRecordsDoNotAllow) {
    struct Case {
        const char* name;
        const char* document;
        bool reads;
    };
    const Case cases[] = {
        {"minimal", R"({"connections":{},"browsers":[]})", true},
        {"undeclared keys everywhere", R"({"x":1,"connections":{"a":{"label":"A","names":["n"],"links":[{"web":"w","desktopIds":[]}]}},"browsers":[{"bundleIds":[],"names":[]}]})", true},
        {"no connections", R"({"browsers":[]})", false},
        {"no browsers", R"({"connections":{}})", false},
        {"a connection without label", R"({"connections":{"a":{}},"browsers":[]})", false},
        {"a label given twice", R"({"connections":{"a":{"label":"A","label":"B"}},"browsers":[]})", false},
        {"bundleIds given twice", R"({"connections":{"a":{"label":"A","bundleIds":[],"bundleIds":[]}},"browsers":[]})", false},
        {"a link without web", R"({"connections":{"a":{"label":"A","links":[{"macos":"m"}]}},"browsers":[]})", false},
        {"a link's web given twice", R"({"connections":{"a":{"label":"A","links":[{"web":"w","web":"v"}]}},"browsers":[]})", false},
        {"a browser without bundleIds", R"({"connections":{},"browsers":[{"names":[]}]})", false},
        {"a bundle identifier not a text", R"({"connections":{"a":{"label":"A","bundleIds":[1]}},"browsers":[]})", false},
        {"connections given twice", R"({"connections":{},"connections":{},"browsers":[]})", false},
        {"not JSON", R"({"connections":)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_identities(c.document).has_value(), c.reads);
    }
    auto later = read_identities(R"({"connections":{"a":{"label":"First"},"a":{"label":"Second"}},"browsers":[]})");
    ASSERT_TRUE(later) << "a later duplicate connection replaces the earlier";
    EXPECT_EQ(later->connections.at("a").label, "Second");
}

TEST(Catalogue, AnIdentifierListedTwiceIsCountedOnce) {
    auto read = read_identities(
        R"({"connections":{"b":{"label":"B","bundleIds":["com.z","com.a"]},"a":{"label":"A","bundleIds":["com.z"]}},"browsers":[]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(catalogue_bundle_ids(*read), (Ids{"com.a", "com.z"}));
}

TEST(CatalogueDeathTest, ABrokenDocumentStopsTheProcess) {
    EXPECT_DEATH((void)read_or_stop("{\"connections\":"), "catalogue must be valid JSON");
}

struct OpenInApp : ::testing::Test, wynd::testing::HeadlessApp {
    void SetUp() override {
        start_app();
    }
    // Each attempt as (bundle identifier, URL).
    std::vector<std::pair<std::string, std::string>> attempts() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& request : desktop->workspace().requests())
            if (request.operation == platform::OpenOperation::open_url_with)
                out.emplace_back(request.operands.at(0), request.operands.at(1));
        return out;
    }
};

TEST_F(OpenInApp, LinksOpenInTheirApplicationsByPrefix) {
    using Attempts = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string url;
        Result<bool> opener;
        bool opened;
        Attempts attempts;
    };
    const std::string figma = "https://www.figma.com/design/abc/Name?node-id=1-2#x";
    const Case cases[] = {
        {"a design link tries both identifiers in order", figma, false, false,
         {{"com.figma.Desktop", "figma://design/abc/Name?node-id=1-2#x"},
          {"com.figma.DesktopBeta", "figma://design/abc/Name?node-id=1-2#x"}}},
        {"the first that opens ends it", figma, true, true,
         {{"com.figma.Desktop", "figma://design/abc/Name?node-id=1-2#x"}}},
        {"an opener error counts as not opened", figma, base::fail("cannot start"), false,
         {{"com.figma.Desktop", "figma://design/abc/Name?node-id=1-2#x"},
          {"com.figma.DesktopBeta", "figma://design/abc/Name?node-id=1-2#x"}}},
        {"the bare Notion prefix", "https://www.notion.so/", true, true,
         {{"notion.id", "notion://www.notion.so/"}}},
        {"a host without its leading label", "https://figma.com/design/abc", true, false, {}},
        {"a scheme in capitals", "HTTPS://www.figma.com/design/abc", true, false, {}},
        {"a host in capitals", "https://WWW.FIGMA.COM/design/abc", true, false, {}},
        {"a Paper file link has one identifier", "https://app.paper.design/file/123", false, false,
         {{"com.todesktop.2601167vjw8xe", "paper://file/123"}}},
        {"an unmapped link", "https://example.com/", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->workspace().set_answer(c.opener);
        const auto before = attempts().size();
        EXPECT_EQ(open_in_app(*app, c.url), c.opened);
        auto all = attempts();
        EXPECT_EQ(Attempts(all.begin() + before, all.end()), c.attempts);
    }
}

// A desktop that opens these links through the handlers of their schemes
// (Linux) takes the Linux prefixes: only Paper has one. The address goes to
// the handler as a plain outside address, never to a bundle identifier.
TEST_F(OpenInApp, OnLinuxTheLinuxPrefixGoesToItsSchemesHandler) {
    using Opened = std::vector<std::pair<platform::OpenOperation, std::vector<std::string>>>;
    struct Case {
        const char* name;
        std::string url;
        std::set<std::string> handlers;
        Result<bool> opener;
        bool opened;
        Opened requests;
    };
    const std::string paper = "https://app.paper.design/file/123?page=2#top";
    const Opened paper_opened = {{platform::OpenOperation::open_url, {"paper://file/123?page=2#top"}}};
    const Case cases[] = {
        {"a Paper link opens its Linux address", paper, {"paper"}, true, true, paper_opened},
        {"a handler that does not open it", paper, {"paper"}, false, false, paper_opened},
        {"no handler for the scheme opens nothing", paper, {"figma", "https"}, true, false, {}},
        {"a link with only a macOS prefix", "https://www.figma.com/design/abc", {"figma", "paper"}, true, false, {}},
        {"an unmapped link", "https://example.com/", {"https", "paper"}, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->workspace().set_scheme_handlers(platform::AppLinks::by_scheme_handler, c.handlers);
        desktop->workspace().set_answer(c.opener);
        const auto before = desktop->workspace().requests().size();
        EXPECT_EQ(open_in_app(*app, c.url), c.opened);
        Opened made;
        auto all = desktop->workspace().requests();
        for (auto it = all.begin() + before; it != all.end(); ++it) made.emplace_back(it->operation, it->operands);
        EXPECT_EQ(made, c.requests);
    }
}

TEST_F(OpenInApp, UndeclaredKeysChangeNothing) {
    // The built-in document without its undeclared keys reads to the same catalogue.
    auto document = nlohmann::json::parse(catalogue_document());
    for (auto& [key, entry] : document["connections"].items())
        for (const char* undeclared : {"browser", "names", "desktopIds", "macosPaths"}) entry.erase(undeclared);
    for (auto& browser : document["browsers"]) browser.erase("names");
    auto bare = read_identities(document.dump());
    ASSERT_TRUE(bare);
    const auto& full = identities();
    ASSERT_EQ(bare->connections.size(), full.connections.size());
    for (const auto& [key, identity] : full.connections) {
        const auto& other = bare->connections.at(key);
        EXPECT_EQ(other.label, identity.label);
        EXPECT_EQ(other.bundle_ids, identity.bundle_ids);
        ASSERT_EQ(other.links.size(), identity.links.size());
        for (std::size_t i = 0; i < other.links.size(); ++i) {
            EXPECT_EQ(other.links[i].web, identity.links[i].web);
            EXPECT_EQ(other.links[i].macos, identity.links[i].macos);
        }
    }
    desktop->workspace().set_answer(false);
    EXPECT_FALSE(open_in_app(*app, *bare, "https://www.figma.com/file/x"));
    EXPECT_EQ(attempts().size(), 2u);
}

}  // namespace
}  // namespace wynd::app_identities
