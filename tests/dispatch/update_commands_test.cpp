// The update commands as a page calls them: through the dispatcher, against
// a real HTTPS feed and an archive signed with the real minisign.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/base64.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "main/dispatch/wiring.hpp"
#include "support/headless_app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/updates.hpp"

namespace wynd {
namespace {

using shell::Json;
using testing::DispatchApp;
using Ordered = nlohmann::ordered_json;

class UpdateCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dispatch::register_all_commands());
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        app.emplace();
        updater::Environment environment;
        auto channel = [&](const std::string& path, const char* floor) {
            return Ordered{{"updates", {{"endpoint", feed.url(path)}, {"canonicalVersionFloor", floor}}}};
        };
        environment.registry = std::make_shared<const Ordered>(
            Ordered{{"channels",
                     {{"dev", Ordered::object()},
                      {"nightly", channel("/v1/nightly/latest.json", "0.1.3-nightly.0")},
                      {"stable", channel("/v1/stable/latest.json", "0.1.4")}}}});
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.ca_file = feed.ca_file();
        app->app().manage<updater::Updates>(updater::Updates::with_preference({"stable", false, true}, environment));
        app->app().manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
            home / "config" / "update-policy-stable.json", key.settings_key(), "1.3.0", "stable", std::nullopt, true,
            false});
    }

    // The command's answer as "ok <json>" or "err <json>".
    std::string call(const std::string& command, Json payload = Json::object()) {
        auto answer = app->dispatch(DispatchApp::request(command, std::move(payload)));
        EXPECT_TRUE(answer.handled) << command;
        // Over HTTPS with a verification: more than the fixture's 5 s may
        // pass on a loaded machine.
        if (answer.future.wait_for(testing::patience) != std::future_status::ready) return "no answer";
        const auto response = answer.future.get();
        return (response.ok ? "ok " : "err ") + std::get<Json>(response.body).dump();
    }

    Json state() {
        auto answer = app->dispatch(DispatchApp::request("read_update_state"));
        return std::get<Json>(answer.get().body);
    }

    bool staged(const std::string& version) {
        auto held = app->app().state<updater::Updates>().state().lock();
        return (*held)->staged && (*held)->staged->version == version;
    }

    testing::TempDir home{"wynd-update-commands"};
    testing::HttpsFeed feed;
    testing::MinisignPair key;
    std::optional<DispatchApp> app;
};

TEST_F(UpdateCommands, CheckThenDownloadAsAPageDoes) {
    std::string bytes(4000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    feed.serve("/a/1.4.0.tar.gz", bytes);
    const auto signature = base::base64_encode(key.sign(bytes, false, "timestamp:1\tversion:1.4.0"));
    feed.serve("/v1/stable/latest.json", Ordered{{"version", "1.4.0"},
                                                 {"url", feed.url("/a/1.4.0.tar.gz")},
                                                 {"signature", signature},
                                                 {"notes", "Fixes"}}
                                             .dump());

    EXPECT_EQ(call("check_update"), R"(ok {"version":"1.4.0","notes":"Fixes"})");
    // The page's own download waits for the background one, then finds the
    // archive staged.
    EXPECT_EQ(call("download_update", Json{{"version", "1.4.0"}, {"onProgress", "__WYND_CHANNEL__:3"}}), "ok null");
    EXPECT_TRUE(staged("1.4.0"));
    auto shown = state();
    EXPECT_EQ(shown.at("phase"), "ready");
    EXPECT_EQ(shown.at("version"), "1.4.0");
    EXPECT_EQ(shown.at("error"), nullptr);

    // A version never offered is refused, and the pages are told.
    EXPECT_EQ(call("download_update", Json{{"version", "1.5.0"}, {"onProgress", "__WYND_CHANNEL__:4"}}),
              R"(err "Check for updates again before downloading.")");
    EXPECT_EQ(state().at("error"), "Check for updates again before downloading.");
}

TEST_F(UpdateCommands, AFailedCheckIsShownToPages) {
    // Nightly selected without a confirmed grant.
    (*app->app().state<updater::Updates>().state().lock())->preference.selected = "nightly";
    EXPECT_EQ(call("check_update"), "err \"Wynd couldn\u2019t confirm Nightly access.\"");
    auto shown = state();
    EXPECT_EQ(shown.at("phase"), "error");
    EXPECT_EQ(shown.at("error"), "Wynd couldn\u2019t check for updates.");
    EXPECT_EQ(shown.at("version"), nullptr);
    // A missing version argument is the dispatcher's refusal.
    EXPECT_TRUE(call("download_update", Json{{"onProgress", "__WYND_CHANNEL__:5"}}).starts_with("err "));
}

}  // namespace
}  // namespace wynd
