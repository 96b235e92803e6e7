// The release-grants request against the real stand-in: the bearer token, the
// empty JSON body, and how its answers read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_input.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/state.hpp"

#include "common/https_feed.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "updates/release_grants/refresh.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using release_grants::Grants;
using release_grants::Observation;

class ReleaseGrantsPost : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = runtime_proxy::HttpClient::create();
        ASSERT_TRUE(client);
        proxy = std::make_shared<runtime_proxy::Proxy>(std::move(*client));
    }

    void answer(int status, const json& body) {
        auto set = runtime.call("POST", "/test/release-grants", json{{"status", status}, {"body", body}}.dump());
        ASSERT_EQ(set.status, 200);
    }

    ProxyRuntime runtime;
    std::shared_ptr<runtime_proxy::Proxy> proxy;
};

TEST_F(ReleaseGrantsPost, PostsAnEmptyJsonBodyWithTheBearerTokenAndReadsTheAnswer) {
    answer(200, {{"kind", "confirmed"}, {"account_id", "acc-7"}, {"nightly", true}, {"developer_menu", false},
                 {"alpha_ui", true}, {"tier", "team"}});
    auto seen = release_grants::ask(*proxy, runtime.connection());
    EXPECT_EQ(seen.kind, Observation::Kind::confirmed);
    EXPECT_EQ(seen.account_id, "acc-7");
    EXPECT_EQ(seen.grants, (Grants{true, false, true}));

    auto posts = runtime.json("GET", "/test/posts");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/v1/marlo/release-grants");
    EXPECT_EQ(posts[0]["contentType"], "application/json");
    EXPECT_EQ(posts[0]["bytes"], 0);
}

TEST_F(ReleaseGrantsPost, EveryFailureReadsAsUncertain) {
    // The stand-in checks the bearer token on every route.
    RuntimeConnection wrong_token{runtime.url, "not-the-token"};
    answer(200, {{"kind", "signedOut"}});
    EXPECT_EQ(release_grants::ask(*proxy, runtime.connection()).kind, Observation::Kind::signed_out);
    EXPECT_EQ(release_grants::ask(*proxy, wrong_token).kind, Observation::Kind::uncertain);
    EXPECT_EQ(runtime.json("GET", "/test/posts").size(), 1u);  // the refused one never reached the route

    Result<RuntimeConnection> none = base::fail("Runtime unavailable");
    EXPECT_EQ(release_grants::ask(*proxy, none).kind, Observation::Kind::uncertain);

    answer(500, {{"error", {{"message", "The account service failed."}}}});
    EXPECT_EQ(release_grants::ask(*proxy, runtime.connection()).kind, Observation::Kind::uncertain);

    answer(200, "not json");
    EXPECT_EQ(release_grants::ask(*proxy, runtime.connection()).kind, Observation::Kind::uncertain);

    answer(200, {{"kind", "confirmed"}, {"account_id", "a"}, {"nightly", true}, {"developerMenu", false},
                 {"alpha_ui", true}});
    EXPECT_EQ(release_grants::ask(*proxy, runtime.connection()).kind, Observation::Kind::uncertain);
}

// An application whose desktop reaches the stand-in, with the release
// grants and an updater whose registry is `registry`.
struct GrantedApp : HeadlessApp {
    int input = -1;  // the read end of the runtime's input

    GrantedApp(const std::shared_ptr<runtime_proxy::Proxy>& proxy, const ProxyRuntime& runtime,
               const nlohmann::ordered_json& registry, const std::string& selected,
               std::optional<std::filesystem::path> ca_file = std::nullopt) {
        start_app();
        app->manage_shared<runtime_proxy::Proxy>(proxy);
        app->manage<release_grants::ReleaseGrants>();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        input = fds[0];
        auto created = Desktop::create(std::nullopt);
        if (!created) throw std::runtime_error(created.error());
        std::shared_ptr<Desktop> desktop(std::move(*created));
        **desktop->link.lock() =
            RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(std::in_place, fds[1]), runtime.connection());
        app->manage_shared<Desktop>(desktop);
        updater::Environment environment = updater::Environment::built_in();
        environment.registry = std::make_shared<const nlohmann::ordered_json>(registry);
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.ca_file = ca_file;
        app->manage<updater::Updates>(updater::Updates::with_preference({selected, false, true}, environment));
    }
    ~GrantedApp() { ::close(input); }
};

// The runtime reports an account: it gets its answer first, then the grants
// are asked for through the application and become current.
TEST_F(ReleaseGrantsPost, AccountChangeIsAnsweredThenRefreshesThroughTheApplication) {
    using namespace std::chrono_literals;
    // The background check refreshes the grants before its feed check,
    // whose feed here refuses at once.
    GrantedApp granted(proxy, runtime,
                       {{"channels",
                         {{"stable", {{"updates", {{"endpoint", "https://127.0.0.1:9/v1/stable/latest.json"}}}}}}}},
                       "stable");
    auto& app = *granted.app;

    answer(200, {{"kind", "confirmed"}, {"account_id", "acc-9"}, {"nightly", false}, {"developer_menu", true},
                 {"alpha_ui", false}});
    release_grants::account_changed_from_runtime(app, "req-1", "acc-9");

    // The reply line arrives on the runtime's input.
    std::string line;
    char c = 0;
    while (::read(granted.input, &c, 1) == 1 && c != '\n') line += c;
    EXPECT_EQ(json::parse(line), (json{{"type", "native-result"}, {"id", "req-1"}, {"outcome", {{"Ok", nullptr}}}}));

    for (int i = 0; i < 500 && release_grants::current(app) == Grants{}; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(release_grants::current(app), (Grants{false, true, false}));
    EXPECT_FALSE(release_grants::uncertain(app));
    EXPECT_EQ(runtime.json("GET", "/test/posts").size(), 1u);
}

// With the Nightly grant confirmed by the runtime, the Nightly feed is asked,
// and only a release labelled for Nightly is offered: a newer beta there is not.
TEST_F(ReleaseGrantsPost, AGrantedNightlyCheckOffersOnlyNightlyReleases) {
    HttpsFeed feed;
    const std::string nightly = "/v1/nightly/latest.json";
    GrantedApp granted(proxy, runtime,
                       {{"channels",
                         {{"nightly",
                           {{"updates", {{"endpoint", feed.url(nightly)}, {"canonicalVersionFloor", "0.1.3-nightly.0"}}}}},
                          {"stable", {{"updates", {{"endpoint", feed.url("/v1/stable/latest.json")}}}}}}}},
                       "nightly", feed.ca_file());
    answer(200, {{"kind", "confirmed"}, {"account_id", "acc-1"}, {"nightly", true}, {"developer_menu", false},
                 {"alpha_ui", false}});
    const auto release = [](const std::string& version) {
        return json{{"version", version}, {"url", "https://localhost/a"}, {"signature", "s"}}.dump();
    };
    struct Case {
        const char* served;
        std::optional<std::string> offered;
    } const cases[] = {{"1.4.0-beta.1", std::nullopt}, {"1.4.0", std::nullopt}, {"1.4.0-nightly.1", "1.4.0-nightly.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.served);
        feed.serve(nightly, release(c.served));
        auto checked = updater::check_release(*granted.app);
        ASSERT_TRUE(checked.result) << checked.result.error();
        EXPECT_EQ(*checked.result ? std::optional((*checked.result)->version) : std::nullopt, c.offered);
    }
    EXPECT_EQ(release_grants::current(*granted.app), (Grants{true, false, false}));
    EXPECT_EQ(feed.count(nightly), std::size(cases));
}

}  // namespace
}  // namespace wynd::testing
