// Navigation decisions in a real web engine: the window's navigation handler
// is asked for the main frame and for each child frame, with the frame told
// apart, and a refusal keeps the load from happening.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"

namespace wynd::testing {
namespace {

struct Asked {
    std::string url;
    bool main_frame = true;
    bool operator==(const Asked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Asked& asked) {
    return out << (asked.main_frame ? "main " : "child ") << asked.url;
}

// Records every question and refuses each URL that says "refused".
struct Recorder {
    std::mutex mutex;
    std::vector<Asked> asked;

    shell::NavigationHandler handler() {
        return [this](const shell::NavigationRequest& request) {
            std::lock_guard lock(mutex);
            asked.push_back({request.url, request.main_frame});
            return request.url.find("refused") == std::string::npos;
        };
    }
    std::vector<Asked> snapshot() {
        std::lock_guard lock(mutex);
        return asked;
    }
    bool was_asked(const Asked& wanted) {
        auto all = snapshot();
        return std::find(all.begin(), all.end(), wanted) != all.end();
    }
    bool wait_asked(const Asked& wanted) {
        for (int i = 0; i < 400; ++i) {
            if (was_asked(wanted)) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
};

// A child frame tells its parent where it is; the top page collects that.
const char* kReport = "<!doctype html><script>if (parent !== window) parent.postMessage(location.href, '*');</script>";

std::string top_page(const std::string& http) {
    return R"(<!doctype html><title>top</title><script>
window.reports = [];
addEventListener('message', (event) => window.reports.push(String(event.data)));
</script>
<iframe id="own-allowed" src="/frame.html?allowed"></iframe>
<iframe id="own-refused" src="/frame.html?refused"></iframe>
<iframe id="http-allowed" src=")" + http + R"(frame?allowed"></iframe>
<iframe id="http-refused" src=")" + http + R"(frame?refused"></iframe>)";
}

// Loopback HTTP that answers /redirect/<rest> with a 302 to /<rest> less its
// dashes ("ref-used" becomes "refused", so that only the target is refused)
// and everything else with the reporting page.
LoopbackPage::Responder redirecting() {
    return [](const std::string& path) {
        if (!path.starts_with("/redirect/")) return LoopbackPage::ok(kReport, "text/html");
        std::string target = path.substr(10);
        std::erase(target, '-');
        return "HTTP/1.1 302 Found\r\nLocation: /" + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
}

// Opens the window "nav" on `url`, asking `handler` about its navigations.
void open_nav_window(GtkApp& app, const std::string& url, shell::NavigationHandler handler) {
    app.on_main([&] {
        shell::WindowConfig config;
        config.label = "nav";
        config.url = url;
        config.frame = {0, 0, 640, 480};
        config.navigation_handler = std::move(handler);
        auto window = app.handle().create_window(std::move(config));
        if (!window) throw std::runtime_error(window.error());
    });
}

class GtkNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
    }
};

// Child frames from the page's own scheme (no fetch metadata) and from
// loopback HTTP (with it); the main frame refused on both, then allowed.
TEST_F(GtkNavigationTest, HandlerDecidesMainFrameAndChildFramesApart) {
    LoopbackPage http(kReport);
    GtkAppOptions options;
    options.access_check = shell::AccessCheck([](const shell::InvokeRequest&) { return std::nullopt; });
    options.pages["/index.html"] = {.body = top_page(http.url())};
    options.pages["/frame.html"] = {.body = kReport};
    options.pages["/second.html"] = {.body = "<!doctype html><title>second</title>"};
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    Recorder recorder;

    app.run([&](GtkApp& app) {
        const std::string top = app.page_url("/index.html");
        open_nav_window(app, top, recorder.handler());
        ASSERT_TRUE(app.wait_loaded("nav", top));

        // Child frames: both allowed ones report in, the refused ones never do.
        const std::vector<Asked> children{{app.page_url("/frame.html?allowed"), false},
                                          {app.page_url("/frame.html?refused"), false},
                                          {http.url() + "frame?allowed", false},
                                          {http.url() + "frame?refused", false}};
        for (const auto& child : children) EXPECT_TRUE(recorder.wait_asked(child)) << child;
        ASSERT_TRUE(app.wait_script("nav", "return window.reports.length >= 2;"));
        std::this_thread::sleep_for(500ms);  // time for a refused frame to show up, were it loading
        auto reports = app.eval("nav", "return window.reports.slice().sort();");
        ASSERT_TRUE(reports) << reports.error();
        EXPECT_EQ(*reports, (Json{http.url() + "frame?allowed", app.page_url("/frame.html?allowed")}));
        auto refused_frame = app.eval("nav", "return document.getElementById('own-refused').contentWindow.location.href;");
        ASSERT_TRUE(refused_frame) << refused_frame.error();
        EXPECT_EQ(*refused_frame, "about:blank");

        // A child frame navigating on its own is a child-frame question too.
        ASSERT_TRUE(app.eval("nav", "document.getElementById('own-allowed').contentWindow.location.href = "
                                    "'/frame.html?refused-later'; return true;"));
        EXPECT_TRUE(recorder.wait_asked({app.page_url("/frame.html?refused-later"), false}));
        std::this_thread::sleep_for(300ms);
        auto kept = app.eval("nav", "return document.getElementById('own-allowed').contentWindow.location.href;");
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(*kept, app.page_url("/frame.html?allowed"));  // the frame keeps its page

        // The main frame: refused on the page's own scheme and on HTTP, the
        // page stays, and stays the shell's page: its event listener still
        // hears events. Then allowed.
        ASSERT_TRUE(app.eval("nav", "window.heard = []; await window.__WYND_SHELL__.listen('ping', "
                                    "(event) => window.heard.push(event.payload)); return true;"));
        for (const auto& target : {app.page_url("/second.html?refused"), http.url() + "page?refused"}) {
            ASSERT_TRUE(app.eval("nav", "location.href = " + Json(target).dump() + "; return true;"));
            EXPECT_TRUE(recorder.wait_asked({target, true})) << target;
            std::this_thread::sleep_for(500ms);
            auto still = app.eval("nav", "return [document.title, location.href, window.reports.length];");
            ASSERT_TRUE(still) << still.error();
            EXPECT_EQ(*still, (Json{"top", top, 2})) << target;
        }
        app.handle().emit_to("nav", "ping", "after refusals");
        EXPECT_TRUE(app.wait_script("nav", "return window.heard.includes('after refusals');", patience));
        const std::string second = app.page_url("/second.html");
        ASSERT_TRUE(app.eval("nav", "location.href = '/second.html'; return true;"));
        ASSERT_TRUE(app.wait_loaded("nav", second));
        auto title = app.eval("nav", "return document.title;");
        ASSERT_TRUE(title) << title.error();
        EXPECT_EQ(*title, "second");

        // Every question about a main-frame URL said main frame, and every
        // question about a child's said child; the first page was asked too.
        auto asked = recorder.snapshot();
        EXPECT_EQ(asked.front(), (Asked{top, true}));
        EXPECT_TRUE(recorder.was_asked({second, true}));
        for (const auto& question : asked) {
            bool child = question.url.find("frame") != std::string::npos;
            EXPECT_EQ(question.main_frame, !child) << question;
        }
        // Each frame navigation is asked once: no resource of a page is a
        // navigation.
        for (const auto& child : children)
            EXPECT_EQ(std::count(asked.begin(), asked.end(), child), 1) << child;
    });
}

// A window without a handler loads everything; a handler that throws
// cancels the navigation (its page never loads).
TEST_F(GtkNavigationTest, NoHandlerAllowsAndThrowingHandlerCancels) {
    GtkAppOptions options;
    options.pages["/index.html"] = {.body = "<!doctype html><title>index</title><iframe src='/frame.html'></iframe>"};
    options.pages["/frame.html"] = {.body = "<!doctype html><title>frame</title>"};
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("free", app.page_url("/index.html"));
        ASSERT_TRUE(app.wait_loaded("free", app.page_url("/index.html")));
        ASSERT_TRUE(app.wait_script("free", "return frames[0].document.title === 'frame';"));

        app.on_main([&] {
            shell::WindowConfig config;
            config.label = "throws";
            config.url = app.page_url("/index.html");
            config.frame = {0, 0, 320, 240};
            config.navigation_handler = [](const shell::NavigationRequest&) -> bool {
                throw std::runtime_error("no decision");
            };
            auto window = app.handle().create_window(std::move(config));
            if (!window) throw std::runtime_error(window.error());
        });
        std::this_thread::sleep_for(1s);
        auto page = app.eval("throws", "return [document.title, location.href];");
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(*page, (Json{"", "about:blank"}));
    });
}

// A redirect asks again with the redirected URL, for the same frame; a
// refused redirect target is never requested, and the main frame refused on
// a redirect keeps its page without an error page.
TEST_F(GtkNavigationTest, RedirectsAskAgainForTheSameFrame) {
    LoopbackPage http(redirecting());
    const std::string base = http.url();
    GtkAppOptions options;
    options.pages["/index.html"] = {.body = R"(<!doctype html><title>top</title><script>
window.reports = [];
addEventListener('message', (event) => window.reports.push(String(event.data)));
</script>
<iframe src=")" + base + R"(redirect/frame?allowed"></iframe>
<iframe src=")" + base + R"(redirect/frame?ref-used"></iframe>)"};
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    Recorder recorder;
    app.run([&](GtkApp& app) {
        const std::string top = app.page_url("/index.html");
        open_nav_window(app, top, recorder.handler());
        ASSERT_TRUE(app.wait_loaded("nav", top));
        for (const auto& child : {Asked{base + "redirect/frame?allowed", false}, Asked{base + "frame?allowed", false},
                                  Asked{base + "redirect/frame?ref-used", false}, Asked{base + "frame?refused", false}})
            EXPECT_TRUE(recorder.wait_asked(child)) << child;
        ASSERT_TRUE(app.wait_script("nav", "return window.reports.length >= 1;"));
        std::this_thread::sleep_for(500ms);
        auto reports = app.eval("nav", "return window.reports;");
        ASSERT_TRUE(reports) << reports.error();
        EXPECT_EQ(*reports, Json::array({base + "frame?allowed"}));

        const std::string target = base + "redirect/page?ref-used";
        ASSERT_TRUE(app.eval("nav", "location.href = " + Json(target).dump() + "; return true;"));
        EXPECT_TRUE(recorder.wait_asked({base + "page?refused", true}));
        EXPECT_TRUE(recorder.was_asked({target, true}));
        std::this_thread::sleep_for(500ms);
        auto still = app.eval("nav", "return [document.title, location.href, window.reports.length];");
        ASSERT_TRUE(still) << still.error();
        EXPECT_EQ(*still, (Json{"top", top, 1}));

        // The refused targets never reached the server.
        auto served = http.served();
        EXPECT_EQ(std::count(served.begin(), served.end(), "/frame?refused"), 0);
        EXPECT_EQ(std::count(served.begin(), served.end(), "/page?refused"), 0);
        EXPECT_EQ(std::count(served.begin(), served.end(), "/frame?allowed"), 1);
    });
}

}  // namespace
}  // namespace wynd::testing
