// The release-channel registry: the built-in document and its readers, for
// every listed channel and for a build channel the registry does not list.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <wynd/build_settings.hpp>

#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"

namespace wynd::release_channel {
namespace {

using Json = nlohmann::ordered_json;

TEST(Registry, BuiltInDocumentHasTheThreeMembersAndShippedChannelsShareOneIdentity) {
    const Json& doc = registry();
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.size(), 3u);
    for (const char* channel : {"nightly", "beta", "stable"}) {
        SCOPED_TRACE(channel);
        const Json& entry = doc["channels"][channel];
        EXPECT_EQ(entry["name"], "Wynd");
        EXPECT_EQ(entry["identifier"], WYND_BUNDLE_ID);
        EXPECT_EQ(entry["scheme"], "wynd");
        const std::string endpoint = entry["updates"]["endpoint"];
        EXPECT_EQ(endpoint, std::string("https://" WYND_UPDATE_HOST "/v1/") + channel + "/latest.json");
    }
    EXPECT_EQ(doc["channels"]["dev"]["identifier"], WYND_DEV_BUNDLE_ID);
    EXPECT_FALSE(doc["channels"]["dev"].contains("updates"));
    EXPECT_EQ(doc["channels"]["beta"]["updates"]["migrationManifestEndpoint"],
              "https://" WYND_UPDATE_HOST "/v1/beta/{version}/manifest.json");
    EXPECT_EQ(doc["channels"]["stable"]["updates"]["canonicalVersionFloor"], "0.1.4");
    EXPECT_EQ(doc["channels"]["nightly"]["updates"]["canonicalVersionFloor"], "0.1.3-nightly.0");
    EXPECT_EQ(doc["channels"]["beta"]["updates"]["canonicalVersionFloor"], "0.1.3-beta.0");

    // Readers walking `retired` see key order: beta before nightly.
    std::vector<std::string> retired;
    for (const auto& item : doc["retired"].items()) retired.push_back(item.key());
    EXPECT_EQ(retired, (std::vector<std::string>{"beta", "nightly"}));
    // Whatever order a document text lists them in.
    auto reversed = parse_registry(R"({"retired":{"nightly":{"b":1,"a":2},"beta":{}}})");
    ASSERT_TRUE(reversed) << reversed.error();
    EXPECT_EQ(reversed->dump(), R"({"retired":{"beta":{},"nightly":{"a":2,"b":1}}})");
    EXPECT_EQ(doc["retired"]["beta"]["identifier"], WYND_RETIRED_BETA_BUNDLE_ID);
    EXPECT_EQ(doc["retired"]["nightly"]["scheme"], "wynd-nightly");
}

TEST(Registry, ThisBuildRunsItsConfiguredChannel) {
    EXPECT_EQ(build_channel(), WYND_BUILD_CHANNEL);
    Channels reader(registry(), build_channel());
    EXPECT_EQ(current(), reader.current());
    EXPECT_EQ(feature_enabled("alphaUi"), reader.feature_enabled("alphaUi"));
    EXPECT_EQ(scheme(), reader.scheme());
}

// Every switch for every build channel; an unlisted build channel runs as dev.
TEST(Registry, FeatureSwitchesPerChannel) {
    const std::vector<std::string> features = {"alphaUi",        "antigravity",   "creativeProcess",
                                               "deviceLlmProxy", "marloInference", "marloSimulate",
                                               "marloWebSearch", "notificationTest", "skins", "noSuchFeature"};
    const std::map<std::string, std::set<std::string>> on = {
        {"dev", {"alphaUi", "antigravity", "deviceLlmProxy", "marloInference", "marloSimulate", "marloWebSearch",
                 "notificationTest", "skins"}},
        {"nightly", {"alphaUi", "antigravity", "marloInference", "marloWebSearch", "notificationTest", "skins"}},
        {"beta", {"alphaUi", "antigravity", "marloInference", "marloWebSearch", "skins"}},
        {"stable", {"alphaUi", "antigravity", "marloInference", "marloWebSearch"}},
    };
    for (std::string build : {"stable", "beta", "nightly", "dev", "canary", ""}) {
        Channels reader(registry(), build);
        const std::string running = on.contains(build) ? build : "dev";
        EXPECT_EQ(reader.current(), running) << build;
        EXPECT_EQ(reader.lists_build_channel(), on.contains(build)) << build;
        for (const std::string& feature : features) {
            EXPECT_EQ(reader.feature_enabled(feature), on.at(running).contains(feature))
                << "build channel '" << build << "', feature " << feature;
        }
    }
}

struct SchemeCase {
    std::string build;
    std::string scheme;
    bool accepted;
};

TEST(Registry, AcceptedDeepLinkSchemes) {
    const std::vector<SchemeCase> cases = {
        {"stable", "wynd", true},       {"stable", "wynd-beta", true},  {"stable", "wynd-nightly", true},
        {"stable", "wynd-dev", false},  {"stable", "WYND", false},      {"stable", "", false},
        {"stable", "wynd-stable", false}, {"beta", "wynd-nightly", true}, {"nightly", "wynd", true},
        {"dev", "wynd-dev", true},      {"dev", "wynd", false},
        // A build channel the registry does not list answers only to wynd-dev.
        {"canary", "wynd-dev", true},   {"canary", "wynd", false},      {"canary", "wynd-nightly", false},
        {"canary", "wynd-beta", false},
        // A build configured with the listed channel "dev" is not an unlisted
        // build: it still recognises the retired identities' links.
        {"dev", "wynd-nightly", true},
    };
    for (const SchemeCase& c : cases) {
        EXPECT_EQ(Channels(registry(), c.build).accepts_scheme(c.scheme), c.accepted)
            << "build " << c.build << ", scheme '" << c.scheme << "'";
    }
    EXPECT_EQ(Channels(registry(), "stable").scheme(), "wynd");
    EXPECT_EQ(Channels(registry(), "canary").scheme(), "wynd-dev");
}

TEST(Registry, NonTextFeatureElementsAreSkipped) {
    const Json doc = Json::parse(R"({"channels": {"stable": {"scheme": "wynd"}}, "retired": {},
        "features": {"mixed": [1, null, {"stable": true}, "stable"], "onlyOthers": [1, "beta"], "notAList": "stable"}})");
    Channels reader(doc, "stable");
    EXPECT_TRUE(reader.feature_enabled("mixed"));
    EXPECT_FALSE(reader.feature_enabled("onlyOthers"));
    EXPECT_FALSE(reader.feature_enabled("notAList"));
    // Missing members on the way read as absent.
    EXPECT_FALSE(Channels(Json::object(), "stable").feature_enabled("mixed"));
    EXPECT_EQ(Channels(Json::object(), "stable").current(), "dev");
    EXPECT_FALSE(Channels(Json::object(), "stable").accepts_scheme("wynd"));
}

TEST(Registry, BrokenDocumentGivesItsFatalText) {
    for (std::string_view broken : {"{", "", "{\"channels\": }", "[1,]"}) {
        auto parsed = parse_registry(broken);
        ASSERT_FALSE(parsed.has_value()) << broken;
        EXPECT_TRUE(parsed.error().starts_with("valid release channel registry: ")) << parsed.error();
        EXPECT_GT(parsed.error().size(), std::string_view("valid release channel registry: ").size());
    }
    EXPECT_TRUE(parse_registry(embedded_document()).has_value());
}

TEST(RegistryDeathTest, StructuralInvariantsStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Json no_scheme = Json::parse(R"({"channels": {"stable": {"scheme": 7}}, "retired": {}, "features": {}})");
    EXPECT_DEATH(Channels(no_scheme, "stable").scheme(), "channel URL scheme");
    const Json bad_retired =
        Json::parse(R"({"channels": {"stable": {"scheme": "wynd"}}, "retired": [], "features": {}})");
    EXPECT_DEATH(Channels(bad_retired, "stable").accepts_scheme("wynd-beta"), "retired release identities");
    // The channel's own scheme answers before `retired` is looked at.
    EXPECT_TRUE(Channels(bad_retired, "stable").accepts_scheme("wynd"));
}

}  // namespace
}  // namespace wynd::release_channel
