// Navigation decisions through the shell: the window's handler is found by
// label, asked for every frame, and its failures cancel.

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;

class NavigationTest : public testing::AppFixture {
protected:
    // Opens `label` on the page scheme's /window.html with `handler`.
    void open(const std::string& label, shell::NavigationHandler handler) {
        shell::WindowConfig config;
        config.label = label;
        config.url = handle().page_url("/window.html");
        config.navigation_handler = std::move(handler);
        auto window = handle().create_window(std::move(config));
        ASSERT_TRUE(window) << window.error();
        desktop->turn_loop_for(1ms);
    }
    std::string url_of(const std::string& label) { return desktop->webview(label).value().url; }
};

TEST_F(NavigationTest, HandlerAnswerDecidesEachFrame) {
    enum class Kind { none, allow, refuse, throws };
    struct Case {
        const char* name;
        Kind kind;
        bool main_frame;
        bool allowed;
        bool navigates;           // the main frame moved to the URL
        const char* error_line;   // on stderr, "" for none
    };
    const Case cases[] = {
        {"no handler, main frame", Kind::none, true, true, true, ""},
        {"no handler, child frame", Kind::none, false, true, false, ""},
        {"allowing handler, main frame", Kind::allow, true, true, true, ""},
        {"allowing handler, child frame", Kind::allow, false, true, false, ""},
        {"refusing handler, main frame", Kind::refuse, true, false, false, ""},
        {"refusing handler, child frame", Kind::refuse, false, false, false, ""},
        {"throwing handler, main frame", Kind::throws, true, false, false,
         "Wynd's navigation handler failed, so the navigation to https://example.test was cancelled: no answer"},
        {"throwing handler, child frame", Kind::throws, false, false, false,
         "Wynd's navigation handler failed, so the navigation to https://example.test was cancelled: no answer"},
    };
    start();
    // The log line names where the navigation went, never the path or query
    // (which may carry a sign-in code).
    const std::string target = "https://example.test/next?code=secret";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<shell::NavigationRequest> asked;
        shell::NavigationHandler handler;
        if (c.kind != Kind::none) {
            handler = [&asked, kind = c.kind, target](const shell::NavigationRequest& request) {
                asked.push_back(request);
                // The first page passes; the question under test gets the case's answer.
                if (request.url != target) return true;
                if (kind == Kind::throws) throw std::runtime_error("no answer");
                return kind == Kind::allow;
            };
        }
        std::string label = "w" + std::to_string(n++);
        open(label, handler);
        std::string before = url_of(label);

        ::testing::internal::CaptureStderr();
        auto answer = desktop->page_requests_navigation(label, target, c.main_frame);
        std::string err = ::testing::internal::GetCapturedStderr();

        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, c.allowed);
        EXPECT_EQ(url_of(label), c.navigates ? target : before);
        if (*c.error_line) EXPECT_NE(err.find(c.error_line), std::string::npos) << err;
        else EXPECT_EQ(err.find("navigation handler failed"), std::string::npos) << err;
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
        if (c.kind != Kind::none) {
            ASSERT_EQ(asked.size(), 2u);  // the first page, then the question
            EXPECT_EQ(asked[1].url, target);
            EXPECT_EQ(asked[1].main_frame, c.main_frame);
        }
    }
}

// The handler is known before the web view exists, so the first page asks
// it too; refused, the web view stays without a page and loads nothing.
TEST_F(NavigationTest, FirstPageAsksTheHandler) {
    std::vector<std::string> loads;
    shell::Builder builder;
    builder.on_page_load([&](shell::AppHandle&, const std::string& label, const shell::PageLoadEvent& event) {
        loads.push_back(label + " " + event.url);
    });
    start(std::move(builder));
    std::vector<shell::NavigationRequest> asked;
    open("allowed", [&](const shell::NavigationRequest& request) {
        asked.push_back(request);
        return true;
    });
    open("refused", [&](const shell::NavigationRequest& request) {
        asked.push_back(request);
        return false;
    });
    const std::string page = handle().page_url("/window.html");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].url, page);
    EXPECT_TRUE(asked[0].main_frame);
    EXPECT_EQ(asked[1].url, page);
    EXPECT_EQ(url_of("allowed"), page);
    EXPECT_EQ(url_of("refused"), "");
    EXPECT_EQ(loads, (std::vector<std::string>{"allowed " + page, "allowed " + page}));  // started, finished
}

// A destroyed window's handler goes with it: a new window under the same
// label without a handler is not answered by the old one.
TEST_F(NavigationTest, HandlerIsForgottenWithItsWindow) {
    start();
    open("keeper", nullptr);  // the last window closing would end the application
    int old_asked = 0;
    open("window", [&](const shell::NavigationRequest&) {
        ++old_asked;
        return false;
    });
    ASSERT_EQ(old_asked, 1);  // refused its own first page
    ASSERT_TRUE(handle().get_webview_window("window")->close());
    desktop->turn_loop_for(1ms);
    ASSERT_FALSE(desktop->webview("window"));

    open("window", nullptr);
    auto answer = desktop->page_requests_navigation("window", "https://example.test/", true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(*answer);
    EXPECT_EQ(old_asked, 1);
    EXPECT_EQ(url_of("window"), "https://example.test/");
}

}  // namespace
}  // namespace wynd
