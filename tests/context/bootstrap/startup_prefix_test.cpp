// The start-up prefix and who receives the runtime connection.

#include <gtest/gtest.h>

#include <memory>

#include "backends/headless/headless.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "shell/app.hpp"

using json = nlohmann::ordered_json;

namespace {

const wynd::RuntimeConnection kConnection{"http://127.0.0.1:4517", std::string(40, 't')};

}  // namespace

TEST(StartupPrefix, HasTheFormsPagesRead) {
    auto error = wynd::startup_error_prefix("The runtime did not become ready. Run \"mise run setup\".");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
              "window.__WYND_STARTUP_ERROR__=\"The runtime did not become ready. Run \\\"mise run setup\\\".\";");
    auto eval = wynd::startup_error_eval("x");
    ASSERT_TRUE(eval);
    EXPECT_EQ(*eval,
              "window.__WYND_STARTUP_ERROR__=\"x\";window.dispatchEvent(new "
              "CustomEvent('wynd:startup-error',{detail:window.__WYND_STARTUP_ERROR__}));");

    wynd::ConnectionAudience audience{"wynd-page", std::nullopt, std::nullopt};
    auto prefix = wynd::connection_prefix(kConnection, json{{"from", "beta"}}, audience);
    ASSERT_TRUE(prefix);
    std::string body = "{window.__WYND_CONNECTION__={\"url\":\"http://127.0.0.1:4517\",\"token\":\"" +
                       kConnection.token + "\"};window.__WYND_IDENTITY_MIGRATION__={\"from\":\"beta\"};}";
    EXPECT_EQ(*prefix, "if(" + wynd::connection_guard(audience) + ")" + body);
}

TEST(StartupPrefix, RefusesTextThatIsNotUtf8) {
    EXPECT_FALSE(wynd::startup_error_prefix("bad \xff text"));
    EXPECT_FALSE(wynd::startup_error_eval("bad \xff text"));
    wynd::ConnectionAudience audience{"wynd-page", std::nullopt, std::nullopt};
    EXPECT_FALSE(wynd::connection_prefix({"http://127.0.0.1:1", "\xc3"}, nullptr, audience));
    EXPECT_FALSE(wynd::connection_prefix(kConnection, json("\xc3"), audience));
}

TEST(ConnectionAudience, ReachesOwnPagesAndTheActiveRemoteInterfaceOnly) {
    wynd::ConnectionAudience active{"wynd-page", std::nullopt, "https://ud.zoded.app"};
    wynd::ConnectionAudience development{"wynd-page", "http://127.0.0.1:5173", std::nullopt};
    struct Case {
        const wynd::ConnectionAudience& audience;
        std::string url;
        bool reaches;
    } cases[] = {
        {active, "wynd-page://localhost/index.html", true},
        {active, "http://wynd-page.localhost/window.html", true},
        {active, "https://ud.zoded.app/app", true},
        {active, "https://ud.zoded.app:8443/app", false},
        {active, "https://evil.example/", false},
        {active, "http://127.0.0.1:5173/", false},
        {active, "wynd-page://evil/index.html", false},
        {active, "http://wynd-page.localhost:8080/", false},
        {active, "not a url", false},
        {development, "http://127.0.0.1:5173/index.html", true},
        {development, "http://127.0.0.1:5174/index.html", false},
        {development, "https://ud.zoded.app/app", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wynd::connection_may_reach(c.audience, c.url), c.reaches) << c.url;
}

// A remote page that is not the active remote interface gets no script that
// carries the connection; an own page does.
TEST(ConnectionAudience, EvaluationChecksTheWebViewsCurrentUrl) {
    auto backend = std::make_unique<wynd::headless::HeadlessDesktop>();
    auto* desktop = backend.get();
    auto app = wynd::shell::Builder().build(std::move(backend));
    ASSERT_TRUE(app) << app.error();
    auto handle = app->handle();

    wynd::shell::WindowConfig own{.label = "window", .url = handle.page_url("/window.html")};
    wynd::shell::WindowConfig remote{.label = "main", .url = "https://evil.example/app"};
    ASSERT_TRUE(handle.create_window(own));
    ASSERT_TRUE(handle.create_window(remote));
    auto own_window = handle.get_webview_window("window");
    auto remote_window = handle.get_webview_window("main");
    ASSERT_TRUE(own_window && remote_window);

    auto prefix = wynd::connection_prefix(handle, kConnection, nullptr);
    ASSERT_TRUE(prefix);
    EXPECT_TRUE(wynd::evaluate_with_connection(handle, *own_window, *prefix));
    auto refused = wynd::evaluate_with_connection(handle, *remote_window, *prefix);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The page at https://evil.example may not receive the runtime connection.");

    auto evaluated_in = [&](const std::string& label) {
        int count = 0;
        auto webview = desktop->webview(label);
        for (const auto& entry : webview->evaluations)
            if (entry.contains("script") && entry["script"].get<std::string>().find(kConnection.token) !=
                                                std::string::npos)
                ++count;
        return count;
    };
    EXPECT_EQ(evaluated_in("window"), 1);
    EXPECT_EQ(evaluated_in("main"), 0);

    // A page that navigated away from its own origin loses it too.
    ASSERT_TRUE(desktop->page_navigated("window", "https://evil.example/"));
    EXPECT_FALSE(wynd::evaluate_with_connection(handle, *own_window, *prefix));
    EXPECT_EQ(evaluated_in("window"), 1);
}
