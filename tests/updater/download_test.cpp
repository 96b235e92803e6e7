// Feed checks and archive downloads against a real HTTPS server, archives
// signed at test time with the real minisign.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/headless/headless.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"
#include "update_enforcement/snapshot.hpp"
#include "updater/download.hpp"
#include "updater/feed.hpp"
#include "updater/updates.hpp"

namespace wynd::updater {
namespace {

using Json = nlohmann::ordered_json;
const std::string kStable = "/v1/stable/latest.json";
const std::string kNightly = "/v1/nightly/latest.json";

class UpdateOverHttps : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        auto built = shell::Builder().build(std::make_unique<headless::HeadlessDesktop>());
        ASSERT_TRUE(built) << built.error();
        application.emplace(std::move(*built));
        app_handle.emplace(application->handle());
        auto& app = app_ref();
        Environment environment;
        auto channel = [&](const std::string& path, const char* floor) {
            return Json{{"updates", {{"endpoint", feed.url(path)}, {"canonicalVersionFloor", floor}}}};
        };
        environment.registry = std::make_shared<const Json>(
            Json{{"channels",
                  {{"dev", Json::object()},
                   {"nightly", channel(kNightly, "0.1.3-nightly.0")},
                   {"stable", channel(kStable, "0.1.4")}}}});
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.ca_file = feed.ca_file();
        app.manage<Updates>(Updates::with_preference({"stable", false, true}, environment));
        app.manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
            home / "config" / "update-policy-stable.json", key.settings_key(), "1.3.0", "stable", std::nullopt, true,
            false});
        std::filesystem::create_directories(home / "config");
    }

    Updates& updates() { return app_ref().state<Updates>(); }

    // An archive of `size` bytes signed for `version`, served at `path`.
    std::string serve_archive(const std::string& path, const std::string& version, std::size_t size = 5000) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
        feed.serve(path, bytes);
        return base::base64_encode(key.sign(bytes, false, "timestamp:1\tfile:wynd.tar.gz\tversion:" + version));
    }

    // Puts `version` on offer as if a check had found it.
    void offer(const std::string& version, const std::string& url, const std::string& signature) {
        auto state = updates().state().lock();
        (*state)->offer = ReleaseRecord{version, std::nullopt, std::nullopt, url, signature};
        (*state)->offer_check = ++(*state)->check_counter;
    }

    bool staged(const std::string& version) {
        auto state = updates().state().lock();
        return (*state)->staged && (*state)->staged->version == version;
    }

    std::vector<std::string> reports() {
        std::ifstream in(home / "config" / "update-failures.json");
        std::vector<std::string> out;
        if (!in) return out;
        std::string text((std::istreambuf_iterator<char>(in)), {});
        for (const auto& report : Json::parse(text)) out.push_back(report.at("reason").get<std::string>());
        return out;
    }

    testing::TempDir home{"wynd-download"};
    testing::HttpsFeed feed;
    testing::MinisignPair key;
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app_handle;
    shell::AppHandle& app_ref() { return *app_handle; }
};

TEST_F(UpdateOverHttps, DownloadsStreamStageOrFail) {
    auto& app = app_ref();
    struct Case {
        const char* name;
        std::function<std::string(UpdateOverHttps&)> arrange;  // answers the offered URL
        std::vector<std::string> events;  // event names in order
        std::optional<std::string> error;
        std::optional<std::string> report;
        std::optional<Json> started_length;  // contentLength of Started, when one is expected
        std::string phase;
    };
    const auto generated = [](std::size_t size, const std::string& extra) {
        return R"({"size":)" + std::to_string(size) + extra + "}";
    };
    const Case cases[] = {
        {"a signed archive",
         [](auto& t) {
             const auto sig = t.serve_archive("/a/1.4.0.tar.gz", "1.4.0");
             t.offer("1.4.0", t.feed.url("/a/1.4.0.tar.gz"), sig);
             return std::string();
         },
         {"Started", "Progress", "Finished"}, std::nullopt, std::nullopt, Json(5000), "ready"},
        {"a relabelled version",
         [](auto& t) {
             const auto sig = t.serve_archive("/a/1.4.0.tar.gz", "1.3.9");
             t.offer("1.4.0", t.feed.url("/a/1.4.0.tar.gz"), sig);
             return std::string();
         },
         {"Started", "Progress", "Finished"}, "The signature was made for another version than 1.4.0.",
         "signature_invalid", Json(5000), "downloading"},
        {"an empty body",
         [&](auto& t) {
             t.feed.shape("/a/empty", generated(0, ""));
             t.offer("1.4.0", t.feed.url("/a/empty"), base::base64_encode(t.key.sign("", false, "version:1.4.0")));
             return std::string();
         },
         {"Finished"}, std::nullopt, std::nullopt, std::nullopt, "ready"},
        {"chunked without a length",
         [&](auto& t) {
             t.feed.shape("/a/chunked", generated(3000, R"(,"length":null,"chunked":true)"));
             t.offer("1.4.0", t.feed.url("/a/chunked"), "AAAA");
             return std::string();
         },
         {"Started", "Progress", "Finished"}, std::nullopt, "signature_invalid", Json(nullptr), "downloading"},
        {"a length with a plus sign",
         [&](auto& t) {
             t.feed.shape("/a/plus", generated(1024, R"(,"length":"+1024")"));
             t.offer("1.4.0", t.feed.url("/a/plus"), "AAAA");
             return std::string();
         },
         {"Started", "Progress", "Finished"}, std::nullopt, "signature_invalid", Json(1024), "downloading"},
        {"4 GiB + 1 announced",
         [&](auto& t) {
             t.feed.shape("/a/big", generated(10, R"(,"length":"4294967297")"));
             t.offer("1.4.0", t.feed.url("/a/big"), "AAAA");
             return std::string();
         },
         {}, "Update archive exceeds size limit.", "download_error", std::nullopt, "downloading"},
        {"404",
         [](auto& t) {
             t.offer("1.4.0", t.feed.url("/a/missing"), "AAAA");
             return std::string();
         },
         {}, "Download request failed with status: 404 Not Found", "download_error", std::nullopt, "downloading"},
        {"an http address",
         [](auto& t) {
             t.offer("1.4.0", "http://localhost:1/a", "AAAA");
             return std::string();
         },
         {}, "Update download URL must use HTTPS: http://localhost:1/a", "download_error", std::nullopt,
         "downloading"},
        {"a redirect to http",
         [](auto& t) {
             t.feed.set_status("/a/moved", 302);
             t.feed.serve("/a/moved", "");
             t.feed.set_location("/a/moved", "http://localhost:" + std::to_string(t.feed.port()) + "/a/x");
             t.offer("1.4.0", t.feed.url("/a/moved"), "AAAA");
             return std::string();
         },
         {}, "Unsupported update download redirect", "download_error", std::nullopt, "downloading"},
        {"a close mid-body",
         [&](auto& t) {
             t.feed.shape("/a/cut", generated(100000, R"(,"close_after":40000)"));
             t.offer("1.4.0", t.feed.url("/a/cut"), "AAAA");
             return std::string();
         },
         {}, std::nullopt, "download_error", std::nullopt, "downloading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home / "config" / "update-failures.json");
        SetUp();
        c.arrange(*this);
        std::vector<Json> events;
        auto done = download_for_candidate(app, "1.4.0", [&](const Json& event) { events.push_back(event); });
        std::vector<std::string> names;
        for (const auto& event : events) {
            if (event.at("event") != "Progress" || names.empty() || names.back() != "Progress")
                names.push_back(event.at("event"));
        }
        if (c.name != std::string("a close mid-body")) { EXPECT_EQ(names, c.events); }
        if (c.started_length) {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().dump(), Json({{"event", "Started"}, {"data", {{"contentLength", *c.started_length}}}}).dump());
        }
        if (!c.events.empty() && c.events.back() == "Finished") { EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})"); }
        const bool signature_case = c.report && *c.report == "signature_invalid";
        if (c.error || signature_case || c.report) {
            ASSERT_FALSE(done);
            if (c.error) { EXPECT_EQ(done.error(), *c.error); }
        } else {
            ASSERT_TRUE(done) << done.error();
        }
        EXPECT_EQ(staged("1.4.0"), !c.report);
        EXPECT_EQ(reports(), c.report ? std::vector<std::string>{*c.report} : std::vector<std::string>{});
        EXPECT_EQ(update_enforcement::snapshot(app).phase, c.phase);
        // No staged file is left behind in the cache folder, named or open.
        if (std::filesystem::exists(home / "cache")) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "cache"))
                EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
    // The download asked for the archive's type.
    bool accept_seen = false;
    for (const auto& line : feed.request_headers()) {
        const auto record = Json::parse(line);
        if (record.at("path") == "/a/1.4.0.tar.gz")
            accept_seen = record.at("headers").value("Accept", "") == "application/octet-stream";
    }
    EXPECT_TRUE(accept_seen);
}

TEST_F(UpdateOverHttps, StagedOrNeverOfferedVersionsMakeNoRequest) {
    auto& app = app_ref();
    offer("1.4.0", feed.url("/a/1.4.0.tar.gz"), serve_archive("/a/1.4.0.tar.gz", "1.4.0"));
    ASSERT_TRUE(download_for_candidate(app, "1.4.0", {}));
    const auto asked = feed.requests().size();
    std::vector<Json> events;
    EXPECT_TRUE(download_for_candidate(app, "1.4.0", [&](const Json& e) { events.push_back(e); }));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "ready");
    auto refused = download_for_candidate(app, "1.5.0", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Check for updates again before downloading.");
    EXPECT_EQ(feed.requests().size(), asked);
}

TEST_F(UpdateOverHttps, AChannelChangeMidDownloadLeavesNothing) {
    auto& app = app_ref();
    feed.shape("/a/slow", R"({"size":100000,"stall":30})");
    offer("1.4.0", feed.url("/a/slow"), "AAAA");
    std::optional<Status> done;
    std::thread download([&] { done = download_for_candidate(app, "1.4.0", {}); });
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (feed.count("/a/slow") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto retired = std::chrono::steady_clock::now();
    {
        auto state = updates().state().lock();
        updates().retire_offer(**state);
    }
    download.join();
    EXPECT_LT(std::chrono::steady_clock::now() - retired, std::chrono::seconds(5));
    ASSERT_TRUE(done && *done);
    EXPECT_FALSE(staged("1.4.0"));
    EXPECT_TRUE(reports().empty());
}

TEST_F(UpdateOverHttps, FeedChecksOfferOnlyWhatTheChannelAdmits) {
    auto& app = app_ref();
    struct Case {
        const char* name;
        std::string selected;
        std::function<void(testing::HttpsFeed&)> arrange;
        std::optional<std::string> offered;
        std::optional<std::string> error;
        std::optional<std::string> report;
    };
    const auto release = [](const std::string& version) {
        return Json{{"version", version}, {"url", "https://localhost/a"}, {"signature", "s"}}.dump();
    };
    const Case cases[] = {
        {"the running version", "stable", [&](auto& f) { f.serve(kStable, release("1.3.0")); }, std::nullopt},
        {"higher build metadata", "stable", [&](auto& f) { f.serve(kStable, release("1.3.0+2")); }, "1.3.0+2"},
        {"newer", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, "1.4.0"},
        {"a beta on stable", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0-beta.1")); }, std::nullopt},
        {"no release", "stable",
         [&](auto& f) {
             f.serve(kStable, "");
             f.set_status(kStable, 204);
         },
         std::nullopt},
        {"a second JSON value", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0") + " {}"); }, std::nullopt,
         std::nullopt, "feed_unavailable"},
        {"1,048,577 bytes", "stable", [&](auto& f) { f.serve(kStable, std::string(1048577, ' ')); }, std::nullopt,
         "The update server sent more than was expected.", "feed_unavailable"},
        {"an http hop", "stable",
         [&](auto& f) {
             f.serve(kStable, "");
             f.set_status(kStable, 302);
             f.set_location(kStable, "http://localhost:" + std::to_string(f.port()) + kStable);
         },
         std::nullopt, "Unsupported update download redirect", "feed_unavailable"},
        {"nightly without a grant", "nightly", [&](auto& f) { f.serve(kNightly, release("1.4.0-nightly.1")); },
         std::nullopt, "Wynd couldn\u2019t confirm Nightly access.", "nightly_access_unconfirmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home / "config" / "update-failures.json");
        SetUp();
        (*updates().state().lock())->preference.selected = c.selected;
        feed.remove(kStable);
        c.arrange(feed);
        auto checked = check_release(app);
        const bool fails = c.error || c.report;
        ASSERT_EQ(!checked.result, fails) << (checked.result ? "" : checked.result.error());
        if (c.error) { EXPECT_EQ(checked.result.error(), *c.error); }
        if (checked.result) {
            EXPECT_EQ(*checked.result ? std::optional((*checked.result)->version) : std::nullopt, c.offered);
            const auto snapshot = update_enforcement::snapshot(app);
            EXPECT_TRUE(snapshot.checked);
            EXPECT_EQ(snapshot.version, c.offered);
            // A new offer leaves the phase the check started ("checking") for its download.
            EXPECT_EQ(snapshot.phase, c.offered ? "checking" : "idle");
        }
        EXPECT_EQ(reports(), c.report ? std::vector<std::string>{*c.report} : std::vector<std::string>{});
    }
}

TEST_F(UpdateOverHttps, AChannelChangeEndsAStalledCheckAtOnce) {
    auto& app = app_ref();
    feed.shape(kStable, R"({"size":10,"stall":30})");
    std::optional<CheckOutcome> checked;
    std::thread check([&] { checked = check_release(app); });
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (feed.count(kStable) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto retired = std::chrono::steady_clock::now();
    {
        auto state = updates().state().lock();
        updates().retire_offer(**state);
    }
    check.join();
    EXPECT_LT(std::chrono::steady_clock::now() - retired, std::chrono::seconds(5));
    ASSERT_TRUE(checked && !checked->result);
    EXPECT_EQ(checked->result.error(), "The update feed changed. Check for updates again.");
    EXPECT_TRUE(reports().empty());
}

TEST_F(UpdateOverHttps, ARepeatedCheckKeepsTheStagedArchive) {
    auto& app = app_ref();
    const auto signature = serve_archive("/a/1.4.0.tar.gz", "1.4.0");
    feed.serve(kStable, Json{{"version", "1.4.0"}, {"url", feed.url("/a/1.4.0.tar.gz")}, {"signature", signature}}.dump());
    auto first = check_update(app);
    ASSERT_TRUE(first && *first) << (first ? "" : first.error());
    // The background download the check started stages the archive.
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (!staged("1.4.0") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(staged("1.4.0"));
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "ready");
    auto second = check_release(app);
    ASSERT_TRUE(second.result && *second.result);
    EXPECT_TRUE(staged("1.4.0"));
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "ready");
    // A check that finds nothing drops it.
    feed.remove(kStable);
    feed.serve(kStable, "");
    feed.set_status(kStable, 204);
    auto third = check_release(app);
    ASSERT_TRUE(third.result);
    EXPECT_FALSE(staged("1.4.0"));
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "idle");
}

}  // namespace
}  // namespace wynd::updater
