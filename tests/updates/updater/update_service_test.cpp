// Where the built-in environment reaches the update service: in a test
// program a refusing loopback origin by default, any origin a test sets, and
// the build's update host once the override is cleared. Feed addresses move
// with the policy origin, paths kept.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <wynd/build_settings.hpp>

#include "common/offline_update_service.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

// Puts the program-wide loopback default back whatever the test set.
struct RestoreOfflineService {
    ~RestoreOfflineService() {
        set_update_service_for_testing(std::string(testing::kOfflineUpdateService), std::nullopt);
    }
};

std::string manifest_endpoint(const Environment& environment) {
    return (*environment.registry)["channels"]["beta"]["updates"]["migrationManifestEndpoint"].get<std::string>();
}

TEST(UpdateService, TestProgramsStartOnARefusingLoopbackOrigin) {
    const std::string base = testing::kOfflineUpdateService;
    const auto environment = Environment::built_in();
    EXPECT_EQ(environment.policy_base, base);
    EXPECT_EQ(environment.ca_file, std::nullopt);
    for (const char* channel : {"stable", "beta", "nightly"})
        EXPECT_EQ(feed_endpoint(*environment.registry, channel), base + "/v1/" + channel + "/latest.json") << channel;
    EXPECT_EQ(manifest_endpoint(environment), base + "/v1/beta/{version}/manifest.json");
}

TEST(UpdateService, TheOverrideMovesPolicyAndFeedsAndClearingItRestoresTheBuildsHost) {
    RestoreOfflineService restore;
    set_update_service_for_testing("https://localhost:4443", "/tmp/ca.pem");
    auto environment = Environment::built_in();
    EXPECT_EQ(environment.policy_base, "https://localhost:4443");
    EXPECT_EQ(environment.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(feed_endpoint(*environment.registry, "stable"), "https://localhost:4443/v1/stable/latest.json");
    EXPECT_EQ(manifest_endpoint(environment), "https://localhost:4443/v1/beta/{version}/manifest.json");

    set_update_service_for_testing(std::nullopt, std::nullopt);
    environment = Environment::built_in();
    EXPECT_EQ(environment.policy_base, std::nullopt);
    EXPECT_EQ(environment.ca_file, std::nullopt);
    EXPECT_EQ(feed_endpoint(*environment.registry, "stable"), "https://" WYND_UPDATE_HOST "/v1/stable/latest.json");
    EXPECT_EQ(manifest_endpoint(environment), "https://" WYND_UPDATE_HOST "/v1/beta/{version}/manifest.json");
}

}  // namespace
}  // namespace wynd::updater
