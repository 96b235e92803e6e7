// Files dragged onto a GTK window by a real XDND source: a drag carrying a
// URI list becomes the shell's drag events (enter with the paths, over,
// drop with the paths, or leave) and never reaches the page; any other drag
// is the page's.

#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>
#include <tuple>

#include "common/display.hpp"
#include "common/patience.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "exchange/attachments/drops.hpp"
#include "exchange/native_attachments/clipboard.hpp"
#include "exchange/native_attachments/references.hpp"
#include "gtk/support/fresh_process.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/xdnd_source.hpp"

namespace wynd::testing {
namespace {

using Kind = shell::DragDrop::Kind;

// Records every drag event the page itself sees.
const char* kDropsPage = R"(<!doctype html><html><body style="margin:0;height:100vh;background:#fff">
<script>
window.seen = [];
for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
  addEventListener(type, (event) => {
    if (type !== 'dragover') window.seen.push(type + ' ' + [...event.dataTransfer.types].join(','));
    if (type === 'drop') window.dropped = event.dataTransfer.getData('text/plain');
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
}
</script></body></html>)";

const char* kind_name(Kind kind) {
    static const char* names[] = {"enter", "over", "drop", "leave"};
    return names[int(kind)];
}

// One drag event as the test expects it; a negative x skips the position.
struct Expected {
    Kind kind;
    std::vector<std::string> paths;
    double x = -1, y = -1;
};

class GtkDropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        options_.pages["/page.html"] = {"text/html; charset=utf-8", kDropsPage, ""};
    }

    // Opens the page's window and gives its toplevel's X id.
    unsigned long open_window(GtkApp& app) {
        app.open("window", app.page_url("/page.html"));
        if (!app.wait_loaded("window", app.page_url("/page.html"))) return 0;
        return app.on_main([&] { return app.desktop().x11_window("window"); });
    }

    // Waits until `count` drag events arrived (bounded).
    static std::vector<GtkApp::DragRecord> wait_drags(GtkApp& app, std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        auto drags = app.drags();
        while (drags.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            drags = app.drags();
        }
        return drags;
    }

    // Lets the loop turn a while longer so that a late event would show.
    static void settle(GtkApp& app) {
        std::this_thread::sleep_for(300ms);
        (void)app.eval("window", "return true;");
    }

    static void expect_drags(const std::vector<GtkApp::DragRecord>& drags, const std::vector<Expected>& expected) {
        std::string seen;
        for (auto& drag : drags) seen += std::string(" ") + kind_name(drag.event.kind);
        ASSERT_EQ(drags.size(), expected.size()) << "seen:" << seen;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i) + " (" + kind_name(expected[i].kind) + ")");
            EXPECT_EQ(drags[i].label, "window");
            EXPECT_EQ(drags[i].event.kind, expected[i].kind) << "seen:" << seen;
            EXPECT_EQ(drags[i].event.paths, expected[i].paths);
            if (expected[i].x >= 0) {
                EXPECT_EQ(drags[i].event.position.x, expected[i].x);
                EXPECT_EQ(drags[i].event.position.y, expected[i].y);
            }
        }
    }

    // Drag events go on to the application's drop forwarding, which holds a
    // drop on an own page for its window (call before making the app).
    void forward_drops() {
        options_.on_drag = [](shell::AppHandle& app, const std::string& label, const shell::DragDrop& event) {
            attachments::forward_file_drop(app, label, event);
        };
    }
    static std::optional<native_attachments::clipboard::Clipboard> take_held_drop(GtkApp& app) {
        return app.handle().state<native_attachments::References>().take_drop("window", base::default_clock().now());
    }

    GtkAppOptions options_;
};

// Real files, one with a space and non-ASCII letters in its name, offered
// as a CRLF-separated list of percent-encoded file URIs.
struct DroppedFiles {
    TempDir folder{"wynd-drops"};
    std::vector<std::string> paths;
    std::string uri_list;

    DroppedFiles() {
        for (const char* name : {"notes.txt", "Grüße aus Zürich 日本.md"}) {
            auto path = folder / name;
            std::ofstream(path) << "content of " << name;
            paths.push_back(path.string());
            uri_list += file_uri(path.string()) + "\r\n";
        }
    }
};

TEST_F(GtkDropsTest, FilesDraggedOverAndDroppedArriveInOrderWithPathsAndPositions) {
    DroppedFiles files;
    ASSERT_NE(files.uri_list.find("Gr%C3%BC%C3%9Fe%20aus%20Z%C3%BCrich%20%E6%97%A5%E6%9C%AC.md"), std::string::npos);
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        unsigned long xid = open_window(app);
        ASSERT_NE(xid, 0u);
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();
        ASSERT_TRUE(source.enter(xid, {{"text/uri-list", files.uri_list}}));

        auto status = source.move(100, 50);
        ASSERT_TRUE(status) << status.error();
        EXPECT_TRUE(status->accepted);
        EXPECT_EQ(status->action, "XdndActionCopy");
        // The enter waits for the list, which the target fetches on the
        // first position.
        ASSERT_EQ(wait_drags(app, 1).size(), 1u);

        for (auto [x, y, count] : {std::tuple{200, 120, 2u}, std::tuple{333, 222, 3u}}) {
            auto moved = source.move(x, y);
            ASSERT_TRUE(moved) << moved.error();
            EXPECT_TRUE(moved->accepted);
            ASSERT_EQ(wait_drags(app, count).size(), count);
        }

        auto finished = source.drop();
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_TRUE(finished->accepted);
        EXPECT_EQ(finished->action, "XdndActionCopy");
        ASSERT_EQ(wait_drags(app, 4).size(), 4u);
        settle(app);

        expect_drags(app.drags(), {{Kind::enter, files.paths, 100, 50},
                                   {Kind::over, {}, 200, 120},
                                   {Kind::over, {}, 333, 222},
                                   {Kind::drop, files.paths, 333, 222}});
        // The target asked for the list (once for the enter, once for the drop).
        auto asked = source.requests();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "text/uri-list"), 2) << ::testing::PrintToString(asked);
        // The page never saw the drag.
        auto seen = app.eval("window", "return window.seen;");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(*seen, Json::array());
    });
}

TEST_F(GtkDropsTest, DragThatLeavesReportsLeaveAndNoDropAndTheNextDragStartsAfresh) {
    DroppedFiles files;
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        unsigned long xid = open_window(app);
        ASSERT_NE(xid, 0u);
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();

        ASSERT_TRUE(source.enter(xid, {{"text/uri-list", files.uri_list}}));
        ASSERT_TRUE(source.move(100, 50));
        ASSERT_EQ(wait_drags(app, 1).size(), 1u);
        ASSERT_TRUE(source.move(150, 80));
        ASSERT_EQ(wait_drags(app, 2).size(), 2u);
        ASSERT_TRUE(source.leave());
        ASSERT_EQ(wait_drags(app, 3).size(), 3u);
        settle(app);
        expect_drags(app.drags(),
                     {{Kind::enter, files.paths, 100, 50}, {Kind::over, {}, 150, 80}, {Kind::leave, {}}});

        // A second drag of one file is a new enter, then its drop.
        std::string one = file_uri(files.paths[1]) + "\r\n";
        ASSERT_TRUE(source.enter(xid, {{"text/uri-list", one}}));
        ASSERT_TRUE(source.move(40, 30));
        ASSERT_EQ(wait_drags(app, 4).size(), 4u);
        auto finished = source.drop();
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_TRUE(finished->accepted);
        ASSERT_EQ(wait_drags(app, 5).size(), 5u);
        settle(app);
        auto drags = app.drags();
        drags.erase(drags.begin(), drags.begin() + 3);
        expect_drags(drags, {{Kind::enter, {files.paths[1]}, 40, 30}, {Kind::drop, {files.paths[1]}, 40, 30}});
    });
}

// A source slower than the user: the list arrives only after the drag left
// or was dropped. A leave still follows an enter (none without one), and a
// drop still brings its paths.
TEST_F(GtkDropsTest, ListArrivingAfterTheDragEndedKeepsEventsPaired) {
    DroppedFiles files;
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        unsigned long xid = open_window(app);
        ASSERT_NE(xid, 0u);
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();
        for (Kind end : {Kind::leave, Kind::drop}) {
            SCOPED_TRACE(std::string("ends with ") + kind_name(end));
            std::size_t before = app.drags().size();
            ASSERT_TRUE(source.enter(xid, {{"text/uri-list", files.uri_list}}));
            ASSERT_TRUE(source.hold_data());
            ASSERT_TRUE(source.move(100, 50));
            // The list comes well after the drag ended (the drop waits for it).
            std::thread late([&] {
                std::this_thread::sleep_for(500ms);
                (void)source.release_data();
            });
            if (end == Kind::drop) {
                auto finished = source.drop();
                EXPECT_TRUE(finished && finished->accepted);
            } else {
                EXPECT_TRUE(source.leave());
            }
            late.join();
            if (end == Kind::drop) (void)wait_drags(app, before + 2);
            settle(app);
            auto drags = app.drags();
            drags.erase(drags.begin(), drags.begin() + long(before));
            std::string seen;
            for (auto& drag : drags) seen += std::string(" ") + kind_name(drag.event.kind);
            // A drop is reported after its enter, whenever the list came;
            // a leave only after an enter, if there was one.
            if (end == Kind::drop) {
                expect_drags(drags, {{Kind::enter, files.paths, 100, 50}, {Kind::drop, files.paths, 100, 50}});
                continue;
            }
            bool entered = !drags.empty() && drags[0].event.kind == Kind::enter;
            if (entered) drags.erase(drags.begin());
            if (entered) {
                expect_drags(drags, {{Kind::leave, {}}});
            } else {
                EXPECT_TRUE(drags.empty()) << "seen:" << seen;
            }
        }
        auto seen = app.eval("window", "return window.seen;");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(*seen, Json::array());
    });
}

// On a screen of scale 2 the drag comes in device pixels: the shell's events
// give the window's logical pixels with the scale beside them, and the own
// page hears both drop events in physical pixels, compared as the page
// receives them (references replaced by "R"); the drop is held for the window.
TEST_F(GtkDropsTest, PositionsOnAScaledScreenReachTheOwnPageInPhysicalPixels) {
    // Read when GTK opens the display: only a process of this test alone
    // gets the scale.
    RUN_IN_A_FRESH_PROCESS();
    std::optional<ScopedEnv> scale_two(std::in_place, "GDK_SCALE", "2");
    DroppedFiles files;
    forward_drops();
    GtkApp app(options_);
    scale_two.reset();
    ASSERT_TRUE(app.started()) << app.error();
    app.handle().manage<native_attachments::References>();
    app.run([&](GtkApp& app) {
        int scale = app.on_main([] { return gdk_window_get_scale_factor(gdk_get_default_root_window()); });
        ASSERT_EQ(scale, 2) << "GTK was set up before this test";
        unsigned long xid = open_window(app);
        ASSERT_NE(xid, 0u);
        auto listening = app.eval("window", R"(
          window.heard = [];
          for (const name of ['wynd://transfer-drop', 'wynd://file-drop'])
            await window.__WYND_SHELL__.listen(name, (e) => window.heard.push(name + ' ' + JSON.stringify(e.payload)));
          return true;)");
        ASSERT_TRUE(listening) << listening.error();
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();
        ASSERT_TRUE(source.enter(xid, {{"text/uri-list", files.uri_list}}));
        ASSERT_TRUE(source.move(200, 100));
        ASSERT_EQ(wait_drags(app, 1).size(), 1u);
        ASSERT_TRUE(source.move(1000, 800));
        ASSERT_EQ(wait_drags(app, 2).size(), 2u);
        auto finished = source.drop();
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_TRUE(finished->accepted);
        ASSERT_EQ(wait_drags(app, 3).size(), 3u);
        settle(app);
        const auto drags = app.drags();
        expect_drags(drags, {{Kind::enter, files.paths, 100, 50},
                             {Kind::over, {}, 500, 400},
                             {Kind::drop, files.paths, 500, 400}});
        for (const auto& drag : drags) EXPECT_EQ(drag.event.scale, 2.0);

        ASSERT_TRUE(app.wait_script("window", "return window.heard.length >= 6;"));
        auto heard = app.eval("window", "return window.heard;");
        ASSERT_TRUE(heard) << heard.error();
        std::vector<std::string> received;
        for (const auto& line : *heard)
            received.push_back(std::regex_replace(line.get<std::string>(), std::regex("\"[0-9a-f]{64}\""), "\"R\""));
        auto attachment = [](const std::string& path) {
            const std::string name = std::filesystem::path(path).filename().string();
            return "{\"name\":" + Json(name).dump() + ",\"reference\":\"R\",\"size\":" +
                   std::to_string(std::string("content of ").size() + name.size()) + ",\"type\":\"text/plain\"}";
        };
        const std::string enter_at = "\"position\":{\"x\":200,\"y\":100}";
        const std::string at = "\"position\":{\"x\":1000,\"y\":800}";
        EXPECT_EQ(received,
                  (std::vector<std::string>{
                      "wynd://transfer-drop {\"kind\":{\"files\":[\"text/plain\",\"text/plain\"],\"text\":false}," +
                          enter_at + ",\"type\":\"enter\"}",
                      "wynd://file-drop {\"files\":2," + enter_at + ",\"type\":\"enter\"}",
                      "wynd://transfer-drop {" + at + ",\"type\":\"over\"}",
                      "wynd://file-drop {" + at + ",\"type\":\"over\"}",
                      "wynd://transfer-drop {" + at + ",\"type\":\"drop\"}",
                      "wynd://file-drop {\"attachments\":[" + attachment(files.paths[0]) + "," +
                          attachment(files.paths[1]) + "]," + at + ",\"type\":\"drop\"}"}));

        auto held = take_held_drop(app);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->files, files.paths);
        EXPECT_FALSE(take_held_drop(app)) << "collected once";
    });
}

TEST_F(GtkDropsTest, TextOverAForeignPageIsLeftToIt) {
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        // The same page, served as a page that is not one of the application's.
        std::string url = "data:text/html;charset=utf-8,";
        for (unsigned char c : std::string(kDropsPage)) {
            static const char hex[] = "0123456789ABCDEF";
            if (std::isalnum(c)) url.push_back(static_cast<char>(c));
            else url += std::string("%") + hex[c >> 4] + hex[c & 15];
        }
        app.open("window", url);
        ASSERT_TRUE(app.wait_loaded("window", "data:"));
        unsigned long xid = app.on_main([&] { return app.desktop().x11_window("window"); });
        ASSERT_NE(xid, 0u);
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();
        ASSERT_TRUE(source.enter(xid, {{"text/plain", "just some text"}}));
        auto status = source.move(100, 50);
        ASSERT_TRUE(status) << status.error();
        // The page's engine takes the drag: the page sees it enter.
        ASSERT_TRUE(app.wait_script("window", "return window.seen.some((s) => s.startsWith('dragenter'));", patience));
        auto moved = source.move(120, 60);
        ASSERT_TRUE(moved) << moved.error();
        // The page accepts every drag (it cancels dragover), so the engine
        // takes the drop too.
        EXPECT_TRUE(moved->accepted);
        auto finished = source.drop();
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_TRUE(finished->accepted);
        ASSERT_TRUE(app.wait_script("window", "return window.seen.some((s) => s.startsWith('drop'));", patience));
        settle(app);
        EXPECT_TRUE(app.drags().empty());
        auto seen = app.eval("window", "return window.seen;");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(*seen, (Json{"dragenter text/plain", "drop text/plain"}));
        auto dropped = app.eval("window", "return window.dropped;");
        ASSERT_TRUE(dropped) << dropped.error();
        EXPECT_EQ(*dropped, "just some text");
    });
}

TEST_F(GtkDropsTest, TextAndHtmlOnAnOwnPageAreTakenAndHeldFromIt) {
    forward_drops();
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.handle().manage<native_attachments::References>();
    app.run([&](GtkApp& app) {
        unsigned long xid = open_window(app);
        ASSERT_NE(xid, 0u);
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();
        ASSERT_TRUE(source.enter(xid, {{"text/plain;charset=utf-8", "some text"}, {"text/html", "<b>some</b>"}}));
        auto moved = source.move(100, 50);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_TRUE(moved->accepted);
        auto finished = source.drop();
        std::string asked;
        for (const auto& type : source.requests()) asked += " " + type;
        ASSERT_TRUE(finished) << finished.error() << "; asked for:" << asked << "; events: " << app.drags().size();
        EXPECT_TRUE(finished->accepted);
        auto drags = wait_drags(app, 2);
        settle(app);
        drags = app.drags();
        ASSERT_EQ(drags.size(), 2u);
        EXPECT_EQ(drags[0].event.kind, Kind::enter);
        EXPECT_EQ(drags[1].event.kind, Kind::drop);
        const auto& board = drags[1].event.pasteboard;
        ASSERT_TRUE(board.first(platform::pasteboard_type::TEXT));
        EXPECT_EQ(*board.first(platform::pasteboard_type::TEXT), "some text");
        ASSERT_TRUE(board.first(platform::pasteboard_type::HTML));
        EXPECT_EQ(*board.first(platform::pasteboard_type::HTML), "<b>some</b>");
        EXPECT_TRUE(drags[0].event.pasteboard.has(platform::pasteboard_type::HTML)) << "the types are known at enter";
        EXPECT_GE(drags[1].event.scale, 1.0);
        auto held = take_held_drop(app);
        ASSERT_TRUE(held) << "the drop is held for the window";
        EXPECT_EQ(held->text, "some text");
        EXPECT_EQ(held->html, "<b>some</b>");
        EXPECT_TRUE(held->files.empty());
        auto seen = app.eval("window", "return window.seen;");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(*seen, Json::array()) << "the page's DOM never saw the drag";
    });
}

// A picture dragged from another application onto an own page: its bytes
// reach the drop whole (a PNG is never decoded on the way), the page's DOM
// never sees the drag.
TEST_F(GtkDropsTest, APictureOnAnOwnPageIsTakenWholeAndHeldFromIt) {
    forward_drops();
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.handle().manage<native_attachments::References>();
    app.run([&](GtkApp& app) {
        unsigned long xid = open_window(app);
        ASSERT_NE(xid, 0u);
        // A PNG signature and header, then bytes that decode to nothing: what
        // arrives must be the bytes offered.
        std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        for (int i = 0; i < 70000; ++i) picture.push_back(char(i * 7));
        XdndSource source;
        ASSERT_TRUE(source.started()) << source.error();
        ASSERT_TRUE(source.enter(xid, {{"image/png", picture}}));
        auto moved = source.move(100, 50);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_TRUE(moved->accepted);
        auto finished = source.drop();
        std::string asked;
        for (const auto& type : source.requests()) asked += " " + type;
        ASSERT_TRUE(finished) << finished.error() << "; asked for:" << asked << "; events: " << app.drags().size();
        EXPECT_TRUE(finished->accepted);
        (void)wait_drags(app, 2);
        settle(app);
        const auto drags = app.drags();
        ASSERT_EQ(drags.size(), 2u);
        EXPECT_EQ(drags[0].event.kind, Kind::enter);
        EXPECT_TRUE(drags[0].event.pasteboard.has(platform::pasteboard_type::PNG)) << "the types are known at enter";
        EXPECT_EQ(drags[1].event.kind, Kind::drop);
        const std::string* dropped = drags[1].event.pasteboard.first(platform::pasteboard_type::PNG);
        ASSERT_NE(dropped, nullptr);
        EXPECT_TRUE(*dropped == picture) << dropped->size() << " bytes of " << picture.size();
        EXPECT_TRUE(drags[1].event.paths.empty());
        auto held = take_held_drop(app);
        ASSERT_TRUE(held && held->image) << "the picture is held for the window";
        EXPECT_EQ(held->image->format, native_attachments::clipboard::ImageFormat::png);
        EXPECT_TRUE(held->image->bytes == picture) << "held byte for byte";
        auto seen = app.eval("window", "return window.seen;");
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(*seen, Json::array()) << "the page's DOM never saw the drag";
    });
}

}  // namespace
}  // namespace wynd::testing
