// Working-folder media in a real web view: the page's `wynd-file` URLs go
// through the application's own scheme handler (runtime_proxy) to the
// runtime stand-in's file routes over loopback HTTP, and come back into
// WebKit as the element's content.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/runtime_proxy/file_scheme.hpp"
#include "runtime/runtime_proxy/proxy.hpp"

namespace wynd::testing {
namespace {

// The start of a video as the stand-in stores it: only its bytes matter here.
std::string clip_bytes() {
    std::string bytes(5000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    return bytes;
}

// A 7 x 5 PNG, every pixel rgb(200, 40, 40).
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x00, 0x00, 0x05, 0x08, 0x02, 0x00, 0x00, 0x00, 0x06, 0xf8, 0x61, 0x8f, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38, 0xa1, 0xa1, 0x81, 0x89, 0x18, 0x68, 0x24, 0x0a, 0x00, 0x50, 0x3e, 0x26,
    0x49, 0x03, 0xd3, 0x75, 0xa6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr std::uint32_t kPictureColour = 0xc82828;

struct SeenRequest {
    std::string method;
    std::string url;
    std::string range;  // empty when the page sent none
    int status = 0;     // what the handler answered
    std::string content_range;  // of the answer
};

// The real `wynd-file` handler, with each request and its answer's status
// noted on the way.
struct RecordingFileScheme {
    std::mutex mutex;
    std::vector<SeenRequest> seen;

    shell::SchemeHandler handler() {
        return [this](shell::AppHandle app, std::string label, shell::SchemeRequest request,
                      shell::SchemeResponder responder) {
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                index = seen.size();
                seen.push_back({request.method, request.url,
                                request.headers.contains("range") ? request.headers.at("range") : "", 0});
            }
            auto forward = std::make_shared<shell::SchemeResponder>(std::move(responder));
            shell::SchemeResponder noting([this, index, forward](shell::SchemeResponse response) {
                {
                    std::lock_guard lock(mutex);
                    seen[index].status = response.status;
                    if (auto found = response.headers.find("content-range"); found != response.headers.end())
                        seen[index].content_range = found->second;
                }
                forward->respond(std::move(response));
            });
            runtime_proxy::spawn_file_scheme(app, label, std::move(request), std::move(noting));
        };
    }
    std::vector<SeenRequest> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

class GtkMedia : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        runtime.emplace();
    }

    // An application whose `wynd-file` scheme reaches the stand-in, with
    // `pages` as its own pages.
    std::unique_ptr<GtkApp> make_app(std::map<std::string, TestPage> pages) {
        GtkAppOptions options;
        options.pages = std::move(pages);
        options.schemes["wynd-file"] = files.handler();
        auto app = std::make_unique<GtkApp>(std::move(options));
        if (!app->started()) return app;
        auto desktop = Desktop::create(std::nullopt);
        if (!desktop) throw std::runtime_error(desktop.error());
        std::shared_ptr<Desktop> shared(std::move(*desktop));
        **shared->link.lock() = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(), runtime->connection());
        app->handle().manage_shared<Desktop>(shared);
        if (auto installed = runtime_proxy::install(app->handle()); !installed) throw std::runtime_error(installed.error());
        return app;
    }

    std::optional<ProxyRuntime> runtime;
    RecordingFileScheme files;
};

TEST_F(GtkMedia, ImageFromRuntimeWorkingFolderRendersInWindow) {
    runtime->put("conversations", "c1", "pictures/red.png",
                 std::string(reinterpret_cast<const char*>(kPicture), sizeof kPicture));
    const std::string source = "wynd-file://localhost/?conversation=c1&path=pictures%2Fred.png&size=64";
    auto app = make_app({{"/media.html",
                          {"text/html; charset=utf-8",
                           "<!doctype html><style>body{margin:0}img{display:block;width:400px;height:300px}</style>"
                           "<img id=\"picture\" src=\"" + source + "\">",
                           ""}}});
    ASSERT_TRUE(app->started()) << app->error();
    app->run([&](GtkApp& app) {
        app.open("window", app.page_url("/media.html"));
        ASSERT_TRUE(app.wait_script("window", "return document.getElementById('picture').complete;"));
        auto size = app.eval("window", R"(
const picture = document.getElementById('picture');
return [picture.naturalWidth, picture.naturalHeight];)");
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, (Json{7, 5}));

        // The picture is on screen: most of its 400 x 300 box has its colour.
        auto shot = app.snapshot("window");
        ASSERT_TRUE(shot) << shot.error();
        std::size_t painted = 0;
        for (auto pixel : shot->pixels)
            if ((pixel & 0xffffff) == kPictureColour) ++painted;
        EXPECT_GT(painted, 400u * 300u * 9 / 10);
    });
    // One request through the handler, answered 200, and the runtime was
    // asked for the image route of that file.
    auto seen = files.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].url, source);
    EXPECT_EQ(seen[0].status, 200);
    auto asked = runtime->json("GET", "/test/files/requests");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["path"], "/v1/conversations/c1/files");
    EXPECT_EQ(asked[0]["search"], "?path=pictures%2Fred.png&size=64");
}

// Media is read in byte ranges: a ranged request from the page reaches the
// handler with its Range header and comes back to the page as 206 with the
// part asked for.
TEST_F(GtkMedia, RangedRequestFromPageIsAnsweredPartialContent) {
    runtime->put("conversations", "c1", "clip.webm", clip_bytes());
    const std::string source = "wynd-file://localhost/?conversation=c1&path=clip.webm";
    auto app = make_app({{"/media.html", {"text/html; charset=utf-8", "<!doctype html><p>media</p>", ""}}});
    ASSERT_TRUE(app->started()) << app->error();
    app->run([&](GtkApp& app) {
        app.open("window", app.page_url("/media.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/media.html")));
        auto answer = app.eval("window", "const response = await fetch('" + source + R"(', { headers: { Range: 'bytes=1000-1009' } });
return [response.status, response.headers.get('content-type'), await response.text()];)");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, (Json{206, "video/webm", clip_bytes().substr(1000, 10)}));
    });
    auto seen = files.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].range, "bytes=1000-1009");
    EXPECT_EQ(seen[0].status, 206);
    // Not readable by the page across origins (no header names it as
    // exposed), but there for the web engine's media loader.
    EXPECT_EQ(seen[0].content_range, "bytes 1000-1009/5000");
    auto asked = runtime->json("GET", "/test/files/requests");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["range"], "bytes=1000-1009");
}


}  // namespace
}  // namespace wynd::testing
