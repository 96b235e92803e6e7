// The `wynd-file` handler's entry checks on a real (headless) application:
// their order, which answers carry CORS headers, and the refusal log line.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/stderr_capture.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/file_scheme.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::runtime_proxy {
namespace {

using namespace std::chrono_literals;

const std::string OWN = "wynd-page://localhost/index.html";
const std::string GOOD = "wynd-file://localhost/?conversation=c1&path=docs/Report.PDF";

class FileSchemeEntry : public ::testing::Test, public testing::HeadlessApp {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(start_app());
        auto desktop = Desktop::create(std::nullopt);
        ASSERT_TRUE(desktop);
        app->manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*desktop)));
        ASSERT_TRUE(install(*app));
        ASSERT_TRUE(app->create_window({.label = "window", .url = OWN}));
        ASSERT_TRUE(app->create_window({.label = "main", .url = "https://ui.example.com/app"}));
        stderr_capture.emplace();
    }
    void TearDown() override { stderr_capture.reset(); }

    // One request through the handler; the loop is turned until it answers.
    shell::SchemeResponse fetch(const std::string& label, const std::string& method, const std::string& url,
                                std::map<std::string, std::string> headers = {}) {
        auto answer = std::make_shared<std::optional<shell::SchemeResponse>>();
        shell::SchemeRequest request{method, url, std::move(headers), {}};
        spawn_file_scheme(*app, label, std::move(request),
                          shell::SchemeResponder([answer](shell::SchemeResponse r) { *answer = std::move(r); }));
        for (int i = 0; i < 200 && !answer->has_value(); ++i) app->turn_loop_for(10ms);
        if (!answer->has_value()) throw std::runtime_error("the handler did not answer");
        return **answer;
    }

    std::optional<testing::StderrCapture> stderr_capture;
};

struct EntryCase {
    std::string name;
    std::string label;
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    int status;
    bool cors;
    std::string line;
};

TEST_F(FileSchemeEntry, ChecksRunInOrderWithTheirStatusCorsRuleAndLogLine) {
    const std::string pdf = "Wynd could not serve a working-folder .pdf file to ";
    std::vector<EntryCase> cases = {
        {"no such web view", "nowhere", "POST", "bad", {}, 403, false, "Wynd could not serve a working-folder file to nowhere: 403\n"},
        {"remote page not active", "main", "POST", GOOD, {}, 403, false, pdf + "main: 403\n"},
        {"method before origin", "window", "POST", GOOD, {{"origin", "https://evil.example"}}, 405, false, pdf + "window: 405\n"},
        {"other origin", "window", "GET", GOOD, {{"origin", "https://evil.example"}}, 403, false, pdf + "window: 403\n"},
        {"origin not visible ASCII", "window", "GET", GOOD, {{"origin", "wynd-page://localhost\x01"}}, 403, false, pdf + "window: 403\n"},
        {"grammar", "window", "HEAD", "wynd-file://localhost/files?conversation=c1&path=a.pdf", {{"origin", "wynd-page://localhost"}}, 400, true,
         "Wynd could not serve a working-folder file to window: 400\n"},
        {"registered, no runtime", "window", "GET", GOOD, {}, 503, true, pdf + "window: 503\n"},
        {"matching origin", "window", "HEAD", GOOD, {{"origin", "wynd-page://localhost"}}, 503, true, pdf + "window: 503\n"},
    };
    for (const auto& c : cases) {
        stderr_capture.emplace();  // a fresh one: only this case's lines
        auto answer = fetch(c.label, c.method, c.url, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_TRUE(answer.body.empty()) << c.name;
        if (c.cors) {
            EXPECT_EQ(answer.headers["access-control-allow-origin"], "wynd-page://localhost") << c.name;
            EXPECT_EQ(answer.headers["vary"], "origin") << c.name;
        } else {
            EXPECT_TRUE(answer.headers.empty()) << c.name;
        }
        const auto log = stderr_capture->lines();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0], c.line) << c.name;
    }
    auto* proxy = app->try_state<Proxy>();
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE((*proxy->files.lock())->empty()) << "answered requests leave the table";
}

}  // namespace
}  // namespace wynd::runtime_proxy
