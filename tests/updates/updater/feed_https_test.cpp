// The feed reads over real HTTPS: a local server with a throw-away
// certificate authority that only the test's Environment trusts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/https_feed.hpp"
#include "shell/app.hpp"
#include "updates/updater/download_client.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/reaching.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater::feed_https_test {
namespace {

using namespace std::chrono_literals;

const std::string kStable = "/v1/stable/latest.json";
const std::string kBeta = "/v1/beta/latest.json";
const std::string kNightly = "/v1/nightly/latest.json";

nlohmann::ordered_json registry_on(const testing::HttpsFeed& feed) {
    auto channel = [&](const std::string& path, const char* floor) {
        return nlohmann::ordered_json{{"updates", {{"endpoint", feed.url(path)}, {"canonicalVersionFloor", floor}}}};
    };
    return {{"channels",
             {{"dev", nlohmann::ordered_json::object()},
              {"nightly", channel(kNightly, "0.1.3-nightly.0")},
              {"beta", channel(kBeta, "0.1.3-beta.0")},
              {"stable", channel(kStable, "0.1.4")}}}};
}

Environment environment_on(const testing::HttpsFeed& feed) {
    Environment environment;
    environment.registry = std::make_shared<const nlohmann::ordered_json>(registry_on(feed));
    environment.build_channel = "stable";
    environment.running_version = "1.3.0";
    environment.ca_file = feed.ca_file();
    return environment;
}

std::string release(const std::string& version) {
    return nlohmann::ordered_json{{"version", version}, {"url", "https://example.invalid/a.tar.gz"}, {"signature", "s"}}.dump();
}

class FeedOverHttps : public ::testing::Test {
protected:
    testing::HttpsFeed feed;
    Environment environment = environment_on(feed);
};

TEST_F(FeedOverHttps, LatestOnAnswersOnlyAnAdmittedVersion) {
    struct Case {
        const char* name;
        std::string channel;
        std::function<void(testing::HttpsFeed&)> arrange;
        std::optional<std::string> expected;
    };
    const std::string path = kStable;
    const Case cases[] = {
        {"a stable release", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, "1.4.0"},
        {"a beta release on beta", "beta", [&](auto& f) { f.serve(kBeta, release("1.4.0-beta.3")); }, "1.4.0-beta.3"},
        {"only the version is needed", "stable", [&](auto& f) { f.serve(kStable, R"({"version":"1.5.0"})"); }, "1.5.0"},
        {"invalid UTF-8 elsewhere", "stable",
         [&](auto& f) { f.serve(kStable, "{\"version\":\"1.6.0\",\"notes\":\"\xFF\"}"); }, "1.6.0"},
        {"a stable version on beta", "beta", [&](auto& f) { f.serve(kBeta, release("1.4.0")); }, std::nullopt},
        {"below the floor", "stable", [&](auto& f) { f.serve(kStable, release("0.1.3")); }, std::nullopt},
        {"not found", "stable", [&](auto& f) { f.remove(kStable); }, std::nullopt},
        {"a server error", "stable",
         [&](auto& f) {
             f.serve(kStable, release("1.4.0"));
             f.set_status(kStable, 500);
         },
         std::nullopt},
        {"not JSON", "stable", [&](auto& f) { f.serve(kStable, "<html>"); }, std::nullopt},
        {"a numeric version", "stable", [&](auto& f) { f.serve(kStable, R"({"version":140})"); }, std::nullopt},
        {"not a semantic version", "stable", [&](auto& f) { f.serve(kStable, R"({"version":"1.4"})"); },
         std::nullopt},
        {"no feed for dev", "dev", [](auto&) {}, std::nullopt},
        {"a redirect to plain HTTP", "stable",
         [&](auto& f) {
             f.serve("/v1/stable/moved.json", release("1.7.0"));
             f.set_status(kStable, 302);
             f.set_location(kStable, "http://localhost:" + std::to_string(f.port()) + "/v1/stable/moved.json");
         },
         std::nullopt},
        {"a redirect to HTTPS", "stable",
         [&](auto& f) {
             f.serve("/v1/stable/moved.json", release("1.7.0"));
             f.set_status(kStable, 302);
             f.set_location(kStable, f.url("/v1/stable/moved.json"));
         },
         "1.7.0"},
    };
    auto client = build_download_client(environment, 15s, allowed_download_url);
    ASSERT_TRUE(client) << client.error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : {kStable, kBeta, std::string("/v1/stable/moved.json")}) feed.remove(p);
        c.arrange(feed);
        auto found = latest_on(*client, *environment.registry, c.channel);
        EXPECT_EQ(found ? std::optional(found->text()) : std::nullopt, c.expected);
    }
    // The redirect to plain HTTP was never followed.
    EXPECT_EQ(feed.count("/v1/stable/moved.json"), 1u);
}

TEST_F(FeedOverHttps, TheTestAuthorityIsTrustedOnlyThroughTheEnvironment) {
    feed.serve(kStable, release("1.4.0"));
    auto system_trust = environment;
    system_trust.ca_file.reset();
    auto client = build_download_client(system_trust, 15s, allowed_download_url);
    ASSERT_TRUE(client);
    EXPECT_EQ(latest_on(*client, *environment.registry, "stable"), std::nullopt);
    auto answer = client->get(feed.url(kStable), 1 << 20);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("The update server could not be reached"), std::string::npos) << answer.error();

    auto trusted = build_download_client(environment, 15s, allowed_download_url);
    ASSERT_TRUE(trusted);
    EXPECT_TRUE(latest_on(*trusted, *environment.registry, "stable"));
    // An answer larger than allowed is refused rather than cut.
    auto small = trusted->get(feed.url(kStable), 8);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), "The update server sent more than was expected.");
}

// channel_reaching against the permitted channels' feeds, asked one after
// another in order.
class Reaching : public FeedOverHttps {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(harness.start_app());
    }
    shell::AppHandle start(const std::string& selected, std::optional<base::SemVer> beta_target = std::nullopt) {
        auto app = *harness.app;
        auto updates = Updates::with_preference({selected, false, true}, environment);
        (*updates.state().lock())->beta_target = beta_target;
        app.manage<Updates>(std::move(updates));
        return app;
    }
    testing::HeadlessApp harness;
};

TEST_F(Reaching, FindsTheFirstPermittedChannelThatReachesTheNeed) {
    struct Case {
        const char* name;
        std::string selected;
        std::optional<base::SemVer> target;
        std::optional<std::string> stable, beta, nightly;  // feed versions (none: 404)
        std::uint64_t major, minor;
        std::optional<std::string> channel;
        std::string version;
        bool is_selected;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"another channel reaches", "stable", std::nullopt, "1.3.2", "1.4.0-beta.3", "1.5.0-nightly.1", 1, 4, "beta",
         "1.4.0-beta.3", false, {kStable, kBeta}},
        {"the selected channel reaches", "stable", std::nullopt, "1.4.1", "1.5.0-beta.1", std::nullopt, 1, 4, "stable",
         "1.4.1", true, {kStable}},
        {"the stored selection is asked first", "beta", std::nullopt, "1.4.1", "1.4.0-beta.3", std::nullopt, 1, 4,
         "beta", "1.4.0-beta.3", true, {kBeta}},
        {"the Beta target reaches without its feed", "stable", base::SemVer::parse("1.5.0"), "1.3.2", std::nullopt,
         std::nullopt, 1, 5, "beta", "1.5.0", false, {kStable, kBeta}},
        {"nothing reaches; Nightly is not permitted", "stable", std::nullopt, "1.3.2", "1.3.9-beta.1",
         "2.0.0-nightly.1", 1, 4, std::nullopt, "", false, {kStable, kBeta}},
        {"a version not admitted does not count", "stable", std::nullopt, "1.5.0-beta.1", "1.5.0", std::nullopt, 1, 4,
         std::nullopt, "", false, {kStable, kBeta}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto app = start(c.selected, c.target);
        const std::pair<const std::string*, const std::optional<std::string>*> feeds[] = {
            {&kStable, &c.stable}, {&kBeta, &c.beta}, {&kNightly, &c.nightly}};
        for (const auto& [path, version] : feeds) {
            feed.remove(*path);
            if (*version) feed.serve(*path, release(**version));
        }
        const auto before = feed.requests().size();
        auto reached = channel_reaching(app, c.major, c.minor);
        ASSERT_EQ(reached.has_value(), c.channel.has_value());
        if (reached) {
            EXPECT_EQ(reached->channel, *c.channel);
            EXPECT_EQ(reached->version.text(), c.version);
            EXPECT_EQ(reached->selected, c.is_selected);
        }
        const auto all = feed.requests();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.asked);
    }
}

}  // namespace
}  // namespace wynd::updater::feed_https_test
