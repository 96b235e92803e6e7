// Feed checks and archive downloads against a real HTTPS server, archives
// signed at test time with the real minisign.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/download.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
const std::string kStable = "/v1/stable/latest.json";
const std::string kNightly = "/v1/nightly/latest.json";

// How many descriptors of this process point into `folder`.
int descriptors_in(const fs::path& folder) {
    int n = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        const auto target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder.string() + "/")) ++n;
    }
    return n;
}

// The events an inotify descriptor holds now.
int pending_events(int watch) {
    std::array<char, 64 * 1024> buffer{};
    int events = 0;
    for (;;) {
        const ssize_t n = ::read(watch, buffer.data(), buffer.size());
        if (n <= 0) return events;
        for (ssize_t at = 0; at < n; ++events)
            at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(buffer.data() + at)->len);
    }
}

class UpdateOverHttps : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ASSERT_NO_THROW(harness.start_app());
        auto& app = app_ref();
        Environment environment;
        auto channel = [&](const std::string& path, const Json& floor) {
            Json updates{{"endpoint", feed.url(path)}};
            if (!floor.is_null()) updates["canonicalVersionFloor"] = floor;
            return Json{{"updates", updates}};
        };
        environment.registry = std::make_shared<const Json>(
            Json{{"channels",
                  {{"dev", Json::object()},
                   {"nightly", channel(kNightly, "0.1.3-nightly.0")},
                   {"stable", channel(kStable, stable_floor)}}}});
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

    // Waits until the server has seen a request for `path`.
    bool wait_for_request(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + testing::patience;
        while (feed.count(path) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return feed.count(path) > 0;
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

    Json stable_floor = "0.1.4";  // the stable channel's floor in the registry; null: none
    testing::TempDir home{"wynd-download"};
    testing::HttpsFeed feed;
    testing::MinisignPair key;
    testing::HeadlessApp harness;
    shell::AppHandle& app_ref() { return *harness.app; }
};

TEST_F(UpdateOverHttps, DownloadsStreamStageOrFail) {
    auto& app = app_ref();
    struct Case {
        const char* name;
        std::function<void(UpdateOverHttps&)> arrange;
        std::vector<std::string> events;  // event names in order, repeated Progress once
        std::optional<std::string> error;
        std::optional<std::string> report;
        std::optional<Json> started_length;  // contentLength of Started, when one is expected
        std::string phase;
        Json total;       // the snapshot's total afterwards
        // Whether a staged file was made in the cache folder. A download that
        // fails mid-stream may end before the writer's task has begun its
        // file, or after: either is right, as long as nothing stays.
        enum class File { none, made, maybe } file;
        std::optional<std::uint64_t> limit = std::nullopt;  // the stream alone, with this limit
    };
    using File = Case::File;
    const auto generated = [](std::size_t size, const std::string& extra) {
        return R"({"size":)" + std::to_string(size) + extra + "}";
    };
    // `hops` redirects from /<name>/0 on, then the signed archive.
    const auto redirects = [](UpdateOverHttps& t, const std::string& name, int hops) {
        for (int i = 0; i < hops; ++i) {
            const auto path = "/" + name + "/" + std::to_string(i);
            t.feed.serve(path, "");
            t.feed.set_status(path, 302);
            t.feed.set_location(path, t.feed.url("/" + name + "/" + std::to_string(i + 1)));
        }
        const auto sig = t.serve_archive("/" + name + "/" + std::to_string(hops), "1.4.0");
        t.offer("1.4.0", t.feed.url("/" + name + "/0"), sig);
    };
    const std::string kTooLarge = "Update archive exceeds size limit.";
    const Case cases[] = {
        {"a signed archive",
         [](auto& t) { t.offer("1.4.0", t.feed.url("/a/1.4.0.tar.gz"), t.serve_archive("/a/1.4.0.tar.gz", "1.4.0")); },
         {"Started", "Progress", "Finished"}, std::nullopt, std::nullopt, Json(5000), "ready", Json(5000), File::made},
        {"a relabelled version",
         [](auto& t) { t.offer("1.4.0", t.feed.url("/a/1.4.0.tar.gz"), t.serve_archive("/a/1.4.0.tar.gz", "1.3.9")); },
         {"Started", "Progress", "Finished"}, "The signature was made for another version than 1.4.0.",
         "signature_invalid", Json(5000), "downloading", Json(5000), File::made},
        {"an empty body",
         [&](auto& t) {
             t.feed.shape("/a/empty", generated(0, ""));
             t.offer("1.4.0", t.feed.url("/a/empty"), base::base64_encode(t.key.sign("", false, "version:1.4.0")));
         },
         {"Finished"}, std::nullopt, std::nullopt, std::nullopt, "ready", Json(nullptr), File::made},
        {"chunked without a length",
         [&](auto& t) {
             t.feed.shape("/a/chunked", generated(3000, R"(,"length":null,"chunked":true)"));
             t.offer("1.4.0", t.feed.url("/a/chunked"), "AAAA");
         },
         {"Started", "Progress", "Finished"}, std::nullopt, "signature_invalid", Json(nullptr), "downloading",
         Json(nullptr), File::made},
        {"a length with a plus sign",
         [&](auto& t) {
             t.feed.shape("/a/plus", generated(1024, R"(,"length":"+1024")"));
             t.offer("1.4.0", t.feed.url("/a/plus"), "AAAA");
         },
         {"Started", "Progress", "Finished"}, std::nullopt, "signature_invalid", Json(1024), "downloading", Json(1024),
         File::made},
        // Exactly the limit is accepted; the body that then breaks off fails.
        {"4 GiB announced",
         [&](auto& t) {
             t.feed.shape("/a/limit", generated(10, R"(,"length":"4294967296","close_after":10)"));
             t.offer("1.4.0", t.feed.url("/a/limit"), "AAAA");
         },
         {"Started", "Progress"},
         "The update server's answer broke off: transfer closed with 4294967286 bytes remaining to read",
         "download_error", Json(4294967296u), "downloading", Json(4294967296u), File::maybe},
        {"4 GiB + 1 announced",
         [&](auto& t) {
             t.feed.shape("/a/big", generated(10, R"(,"length":"4294967297")"));
             t.offer("1.4.0", t.feed.url("/a/big"), "AAAA");
         },
         {}, kTooLarge, "download_error", std::nullopt, "downloading", Json(nullptr), File::none},
        {"a body past a small limit without a length",
         [&](auto& t) {
             t.feed.shape("/a/long", generated(200000, R"(,"length":null)"));
             t.offer("1.4.0", t.feed.url("/a/long"), "AAAA");
         },
         {"Started", "Progress"}, kTooLarge, "download_error", Json(nullptr), "downloading", Json(nullptr), File::maybe,
         65536},
        {"404",
         [](auto& t) { t.offer("1.4.0", t.feed.url("/a/missing"), "AAAA"); },
         {}, "Download request failed with status: 404 Not Found", "download_error", std::nullopt, "downloading",
         Json(nullptr), File::none},
        {"an http address",
         [](auto& t) { t.offer("1.4.0", "http://localhost:1/a", "AAAA"); },
         {}, "Update download URL must use HTTPS: http://localhost:1/a", "download_error", std::nullopt,
         "downloading", Json(nullptr), File::none},
        {"10 redirects", [&](auto& t) { redirects(t, "ten", 10); }, {"Started", "Progress", "Finished"}, std::nullopt,
         std::nullopt, Json(5000), "ready", Json(5000), File::made},
        {"11 redirects", [&](auto& t) { redirects(t, "eleven", 11); }, {}, "Unsupported update download redirect",
         "download_error", std::nullopt, "downloading", Json(nullptr), File::none},
        {"a redirect to http",
         [](auto& t) {
             t.feed.set_status("/a/moved", 302);
             t.feed.serve("/a/moved", "");
             t.feed.set_location("/a/moved", "http://localhost:" + std::to_string(t.feed.port()) + "/a/x");
             t.offer("1.4.0", t.feed.url("/a/moved"), "AAAA");
         },
         {}, "Unsupported update download redirect", "download_error", std::nullopt, "downloading", Json(nullptr),
         File::none},
        {"a close mid-body",
         [&](auto& t) {
             t.feed.shape("/a/cut", generated(100000, R"(,"close_after":40000)"));
             t.offer("1.4.0", t.feed.url("/a/cut"), "AAAA");
         },
         {"Started", "Progress"},
         "The update server's answer broke off: transfer closed with 60000 bytes remaining to read",
         "download_error", Json(100000), "downloading", Json(100000), File::maybe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home / "config" / "update-failures.json");
        SetUp();
        const auto cache = app.folder(shell::Folder::cache);
        ASSERT_TRUE(cache);
        fs::create_directories(*cache);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, cache->c_str(), IN_ALL_EVENTS), 0);
        c.arrange(*this);
        std::vector<Json> events;
        const DownloadProgress progress = [&](const Json& event) { events.push_back(event); };
        Status done;
        if (c.limit) {
            const auto offered = *(*updates().state().lock())->offer;
            auto streamed = download_archive_stream(app, offered, updates().generation(), progress, *c.limit);
            if (!streamed) done = base::fail(streamed.error().message);
        } else {
            done = download_for_candidate(app, "1.4.0", progress);
        }
        std::vector<std::string> names;
        for (const auto& event : events) {
            if (event.at("event") != "Progress" || names.empty() || names.back() != "Progress")
                names.push_back(event.at("event"));
        }
        EXPECT_EQ(names, c.events);
        if (c.started_length) {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().dump(), Json({{"event", "Started"}, {"data", {{"contentLength", *c.started_length}}}}).dump());
        }
        if (!c.events.empty() && c.events.back() == "Finished") { EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})"); }
        if (c.report) {
            ASSERT_FALSE(done);
            if (c.error) { EXPECT_EQ(done.error(), *c.error); }
        } else {
            ASSERT_TRUE(done) << done.error();
        }
        const bool is_staged = staged("1.4.0");
        EXPECT_EQ(is_staged, !c.report);
        EXPECT_EQ(reports(), c.report ? std::vector<std::string>{*c.report} : std::vector<std::string>{});
        const auto snapshot = update_enforcement::snapshot(app).to_json();
        EXPECT_EQ(snapshot.at("phase"), c.phase);
        EXPECT_EQ(snapshot.at("total"), c.total);
        // A refusal before the writer leaves no trace in the cache folder; a
        // made file shows only through its own events, never by a name.
        if (c.file != File::maybe) { EXPECT_EQ(pending_events(watch) > 0, c.file == File::made); }
        ::close(watch);
        EXPECT_TRUE(fs::is_empty(*cache));
        // Only the staged archive stays open; a dropped writer's file goes.
        const int kept = is_staged ? 1 : 0;
        const auto deadline = std::chrono::steady_clock::now() + testing::patience;
        while (descriptors_in(*cache) != kept && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(descriptors_in(*cache), kept);
    }
    // The download asked for the archive's type.
    bool accept_seen = false;
    for (const auto& line : feed.request_headers()) {
        const auto record = Json::parse(line);
        if (record.at("path") == "/a/1.4.0.tar.gz")
            accept_seen = record.at("headers").value("Accept", "") == "application/octet-stream";
    }
    EXPECT_TRUE(accept_seen);
    // Ten redirects were followed; the eleventh was not.
    EXPECT_EQ(feed.count("/ten/10"), 1u);
    EXPECT_EQ(feed.count("/eleven/10"), 1u);
    EXPECT_EQ(feed.count("/eleven/11"), 0u);
}

// The real limit: a body that announces no length is streamed up to 4 GiB
// and refused at the chunk that would pass it, leaving nothing behind.
TEST_F(UpdateOverHttps, SlowAnUnannouncedBodyIsStoppedAtFourGiB) {
    constexpr std::uint64_t kLimit = 4294967296u;
    auto& app = app_ref();
    const auto cache = app.folder(shell::Folder::cache);
    ASSERT_TRUE(cache);
    fs::create_directories(*cache);
    feed.shape("/a/endless", R"({"size":4294967297,"length":null})");
    offer("1.4.0", feed.url("/a/endless"), "AAAA");
    std::uint64_t received = 0;
    const DownloadProgress progress = [&](const Json& event) {
        if (event.at("event") == "Progress") received += event.at("data").at("chunkLength").get<std::uint64_t>();
    };
    const auto done = download_for_candidate(app, "1.4.0", progress);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Update archive exceeds size limit.");
    EXPECT_LE(received, kLimit);
    EXPECT_LT(kLimit - received, 1u << 20);  // stopped at the limit, not before it
    EXPECT_FALSE(staged("1.4.0"));
    EXPECT_EQ(reports(), std::vector<std::string>{"download_error"});
    EXPECT_TRUE(fs::is_empty(*cache));
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (descriptors_in(*cache) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(descriptors_in(*cache), 0);
}

// An Accept header the caller gives stays, in whatever letter case; else the
// archive's type is asked for.
TEST(DownloadHeaders, AcceptIsAddedOnlyWhenMissing) {
    struct Case {
        HeaderList given;
        HeaderList sent;
    };
    const Case cases[] = {
        {{}, {{"Accept", "application/octet-stream"}}},
        {{{"X-Trace", "1"}}, {{"X-Trace", "1"}, {"Accept", "application/octet-stream"}}},
        {{{"accept", "text/plain"}}, {{"accept", "text/plain"}}},
        {{{"X-Trace", "1"}, {"ACCEPT", "*/*"}}, {{"X-Trace", "1"}, {"ACCEPT", "*/*"}}},
        {{{"AcCePt", ""}}, {{"AcCePt", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(prepare_download_headers(c.given), c.sent);
}

// A server that stops sending past the client's request time-out fails the
// request; the updater's downloads use 600 s, the feed 30 s.
TEST_F(UpdateOverHttps, AStallPastTheTimeOutFailsTheRequest) {
    feed.shape("/a/stall", R"({"size":1000,"stall":60})");
    auto client = build_download_client(updates().environment(), std::chrono::milliseconds(500), allowed_download_url);
    ASSERT_TRUE(client) << client.error();
    std::vector<std::uint8_t> body;
    StreamHandler handler{[](const ResponseHead& head) { return head.status == 200; },
                          [&](std::span<const std::uint8_t> chunk) {
                              body.insert(body.end(), chunk.begin(), chunk.end());
                              return true;
                          },
                          {}};
    auto end = client->stream(feed.url("/a/stall"), {}, handler);
    ASSERT_FALSE(end);
    EXPECT_TRUE(end.error().starts_with("The update server's answer broke off: Operation timed out after "))
        << end.error();
    EXPECT_TRUE(body.empty());
    auto fetched = client->get(feed.url("/a/stall"), 4096);
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("The update server's answer broke off: Operation timed out after "))
        << fetched.error();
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
    feed.shape("/a/slow", R"({"size":100000})");
    feed.hold("/a/slow");
    offer("1.4.0", feed.url("/a/slow"), "AAAA");
    std::optional<Status> done;
    std::thread download([&] { done = download_for_candidate(app, "1.4.0", {}); });
    ASSERT_TRUE(wait_for_request("/a/slow"));
    {
        auto state = updates().state().lock();
        updates().retire_offer(**state);
    }
    download.join();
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
        Json floor = "0.1.4";  // the stable channel's; null: none
        bool blocked = false;
        std::optional<std::string> minimum = std::nullopt;  // the policy's, while blocked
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
        {"below the floor", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, std::nullopt,
         std::nullopt, std::nullopt, "1.5.0"},
        {"at the floor", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, "1.4.0", std::nullopt,
         std::nullopt, "1.4.0"},
        {"a missing floor", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, std::nullopt,
         std::nullopt, std::nullopt, nullptr},
        {"an unparsable floor", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, std::nullopt,
         std::nullopt, std::nullopt, "0.1"},
        {"a floor that is no text", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, std::nullopt,
         std::nullopt, std::nullopt, 1},
        {"blocked without a minimum", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); }, std::nullopt,
         std::nullopt, std::nullopt, "0.1.4", true},
        {"blocked with an unparsable minimum", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); },
         std::nullopt, std::nullopt, std::nullopt, "0.1.4", true, "1.4"},
        {"blocked, newer but below the minimum", "stable", [&](auto& f) { f.serve(kStable, release("1.4.0")); },
         std::nullopt, std::nullopt, std::nullopt, "0.1.4", true, "1.5.0"},
        // While blocked the build channel is asked, and no grant is needed.
        {"blocked at the minimum, Nightly selected", "nightly",
         [&](auto& f) { f.serve(kStable, release("1.4.0")); }, "1.4.0", std::nullopt, std::nullopt, "0.1.4", true,
         "1.4.0"},
        {"blocked, the feed fails", "nightly", [&](auto&) {}, std::nullopt,
         "The update feed answered with status 404.", "feed_unavailable", "0.1.4", true, "1.4.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home / "config" / "update-failures.json");
        stable_floor = c.floor;
        SetUp();
        (*updates().state().lock())->preference.selected = c.selected;
        if (c.blocked) {
            app.state<update_enforcement::Enforcement>().blocked.store(true);
            update_enforcement::change(app, [&](update_enforcement::Snapshot& s) {
                s.blocked = true;
                s.minimum_version = c.minimum;
            });
        }
        feed.remove(kStable);
        c.arrange(feed);
        auto checked = check_release(app);
        const bool fails = c.error || c.report;
        ASSERT_EQ(!checked.result, fails) << (checked.result ? "" : checked.result.error());
        if (c.error) { EXPECT_EQ(checked.result.error(), *c.error); }
        const auto snapshot = update_enforcement::snapshot(app);
        const auto offer = (*updates().state().lock())->offer;
        EXPECT_EQ(offer ? std::optional(offer->version) : std::nullopt, c.offered);
        EXPECT_EQ(snapshot.version, c.offered);
        EXPECT_EQ(snapshot.blocked, c.blocked);
        if (checked.result) {
            EXPECT_EQ(*checked.result ? std::optional((*checked.result)->version) : std::nullopt, c.offered);
            EXPECT_TRUE(snapshot.checked);
            EXPECT_TRUE(snapshot.last_checked_at);
            // A new offer leaves the phase the check started ("checking") for its download.
            EXPECT_EQ(snapshot.phase, c.offered ? "checking" : "idle");
        } else {
            // A failed check stores nothing; check_update reports it.
            EXPECT_FALSE(snapshot.checked);
        }
        EXPECT_EQ(reports(), c.report ? std::vector<std::string>{*c.report} : std::vector<std::string>{});
    }
}

TEST_F(UpdateOverHttps, AChannelChangeEndsAStalledCheckAtOnce) {
    auto& app = app_ref();
    // The server holds its answer back for good: only the abandoned request
    // ends the check (the feed's own time-out would give another text).
    feed.shape(kStable, R"({"size":10})");
    feed.hold(kStable);
    std::optional<CheckOutcome> checked;
    std::thread check([&] { checked = check_release(app); });
    ASSERT_TRUE(wait_for_request(kStable));
    {
        auto state = updates().state().lock();
        updates().retire_offer(**state);
    }
    check.join();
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

// Changes made while the feed request is out: the answer is never stored.
TEST_F(UpdateOverHttps, ChangesDuringTheRequestDropTheAnswer) {
    auto& app = app_ref();
    struct Case {
        const char* name;
        std::function<void(UpdateOverHttps&)> meanwhile;
        std::string error;
    };
    const Case cases[] = {
        {"a new policy revision",
         [](auto& t) {
             update_enforcement::change(t.app_ref(), [](update_enforcement::Snapshot& s) { s.revision = 8; });
         },
         "Update policy changed. Check for updates again."},
        {"a newer ticket", [](auto& t) { ++(*t.updates().state().lock())->check_counter; },
         "Update channel or check changed. Check for updates again."},
        {"an installation", [](auto& t) { (*t.updates().state().lock())->installing = true; },
         "Update channel or check changed. Check for updates again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        feed.remove(kStable);
        feed.serve(kStable, Json{{"version", "1.4.0"}, {"url", "https://localhost/a"}, {"signature", "s"}}.dump());
        feed.hold(kStable);
        const auto asked = feed.count(kStable);
        std::optional<CheckOutcome> checked;
        std::thread check([&] { checked = check_release(app); });
        const auto deadline = std::chrono::steady_clock::now() + testing::patience;
        while (feed.count(kStable) == asked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.meanwhile(*this);
        feed.release(kStable);
        check.join();
        ASSERT_TRUE(checked && !checked->result);
        EXPECT_EQ(checked->result.error(), c.error);
        EXPECT_FALSE((*updates().state().lock())->offer);
        EXPECT_FALSE(update_enforcement::snapshot(app).version);
        EXPECT_TRUE(reports().empty());
    }
}

// check_update answers with the offer while its background download still
// waits for the archive; the download then stages it.
TEST_F(UpdateOverHttps, CheckUpdateAnswersBeforeItsDownloadEnds) {
    auto& app = app_ref();
    const auto signature = serve_archive("/a/held.tar.gz", "1.4.0");
    feed.hold("/a/held.tar.gz");
    feed.serve(kStable, Json{{"version", "1.4.0"}, {"notes", "n"}, {"url", feed.url("/a/held.tar.gz")},
                             {"signature", signature}}
                            .dump());
    auto checked = check_update(app);
    ASSERT_TRUE(checked && *checked) << (checked ? "" : checked.error());
    EXPECT_EQ(offer_json(**checked).dump(), R"({"version":"1.4.0","notes":"n"})");
    EXPECT_FALSE(staged("1.4.0"));
    ASSERT_TRUE(wait_for_request("/a/held.tar.gz"));
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "downloading");
    EXPECT_FALSE(staged("1.4.0"));
    feed.release("/a/held.tar.gz");
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (!staged("1.4.0") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(staged("1.4.0"));
    EXPECT_EQ(update_enforcement::snapshot(app).phase, "ready");
    EXPECT_TRUE(reports().empty());
}

// Anonymous memory, from /proc/self/status, in bytes.
std::uint64_t anonymous_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) return std::stoull(line.substr(8)) * 1024;
    }
    return 0;
}

// The network read waits for the writer: however far the server runs ahead,
// at most the chunk channel's few chunks are held in memory.
TEST_F(UpdateOverHttps, TheNetworkReadWaitsForTheWriter) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed chunks in quarantine, so resident memory measures nothing here";
#endif
    auto& app = app_ref();
    constexpr std::uint64_t kBody = 96u << 20;
    feed.shape("/a/large", R"({"size":)" + std::to_string(kBody) + "}");
    offer("1.4.0", feed.url("/a/large"), "AAAA");
    const auto offered = *(*updates().state().lock())->offer;
    const auto before = anonymous_memory();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> peak{before};
    std::thread sampler([&] {
        while (!done.load()) {
            const auto now = anonymous_memory();
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::uint64_t received = 0;
    auto streamed = download_archive_stream(app, offered, updates().generation(), [&](const Json& event) {
        if (event.at("event") == "Progress") received += event.at("data").at("chunkLength").get<std::uint64_t>();
    });
    done.store(true);
    sampler.join();
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().reason, update_telemetry::Reason::signature_invalid);
    EXPECT_EQ(received, kBody);
    EXPECT_LE(peak.load() - before, std::uint64_t{16} << 20);
}

}  // namespace
}  // namespace wynd::updater
