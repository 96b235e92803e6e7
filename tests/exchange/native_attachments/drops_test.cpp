// Drag steps on windows through the application's run-event handler: which
// page receives which drop events, their payloads byte for byte, and the
// held drop a drop leaves for its window.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "exchange/attachments/drops.hpp"
#include "exchange/native_attachments/support/attach_app.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using Kind = shell::DragDrop::Kind;
namespace types = platform::pasteboard_type;

platform::PasteboardContents board(std::vector<std::pair<std::string_view, std::string>> entries) {
    platform::PasteboardItem item;
    for (auto& [type, data] : entries) item.entries.emplace_back(std::string(type), std::move(data));
    return {{item}, 1};
}

shell::DragDrop step(Kind kind, std::vector<std::string> paths = {}, platform::PasteboardContents pasteboard = {},
                     double scale = 1) {
    return shell::DragDrop{kind, std::move(paths), {10.5, 20}, std::move(pasteboard), scale};
}

// The drop events the page of `label` received since the last call, as
// "event payload" lines, references replaced by "R".
std::vector<std::string> drop_events(AttachApp& app, const std::string& label) {
    std::vector<std::string> out;
    for (const auto& entry : app.desktop().take_evaluations(label)) {
        if (!entry.contains("event")) continue;
        const std::string name = entry["event"];
        if (name != "wynd://transfer-drop" && name != "wynd://file-drop") continue;
        out.push_back(name + " " +
                      std::regex_replace(entry["payload"].dump(), std::regex("\"[0-9a-f]{64}\""), "\"R\""));
    }
    return out;
}

// The remote interface, active in `main` on its origin.
const std::string REMOTE = "https://ud.zoded.app/cobalt/";
const std::string FOREIGN = "https://ui.example.com/app";

TEST(WindowDrops, ReachOwnPagesAsTwoEventsTheActiveRemotePageAsPathsAndOtherPagesNotAtAll) {
    AttachApp app;
    TempDir dir;
    const std::string a = (dir / "a.pdf").string();
    const std::string b = (dir / "b.pdf").string();
    std::ofstream(a) << "12";
    std::ofstream(b) << "345";
    app.handle().manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
        dir / "experimental-ui.json", skin::State{.selected = skin::Skin::custom, .url = REMOTE, .active = true}, "",
        std::nullopt));
    skin::set_extra_origin(std::string("https://ud.zoded.app"));
    struct Case {
        std::string name;
        std::string window;
        std::string page;  // the window's page, loaded (and listening) before the step
        shell::DragDrop event;
        std::vector<std::string> received;
        bool unreadable = false;  // the window's URL cannot be read
    };
    const std::string at = "\"position\":{\"x\":10.5,\"y\":20.0}";
    const std::string at_scale_2 = "\"position\":{\"x\":21.0,\"y\":40.0}";
    const std::string paths = "\"paths\":[" + json(a).dump() + "," + json(b).dump() + "]";
    const std::vector<Case> cases = {
        {"own page, enter with two PDFs and text", "window", INDEX_PAGE,
         step(Kind::enter, {a, b}, board({{types::TEXT, ""}})),
         {"wynd://transfer-drop {\"kind\":{\"files\":[\"application/pdf\",\"application/pdf\"],\"text\":true}," + at +
              ",\"type\":\"enter\"}",
          "wynd://file-drop {\"files\":2," + at + ",\"type\":\"enter\"}"}},
        {"own page, enter with a picture", "window", INDEX_PAGE, step(Kind::enter, {}, board({{types::PNG, ""}})),
         {"wynd://transfer-drop {\"kind\":{\"files\":[\"image/png\"],\"text\":false}," + at + ",\"type\":\"enter\"}",
          "wynd://file-drop {\"files\":0," + at + ",\"type\":\"enter\"}"}},
        {"own page, over", "window", INDEX_PAGE, step(Kind::over),
         {"wynd://transfer-drop {" + at + ",\"type\":\"over\"}", "wynd://file-drop {" + at + ",\"type\":\"over\"}"}},
        {"own page, leave", "window", INDEX_PAGE, step(Kind::leave),
         {"wynd://transfer-drop {\"type\":\"leave\"}", "wynd://file-drop {\"type\":\"leave\"}"}},
        {"own page, drop of two files", "window", INDEX_PAGE,
         step(Kind::drop, {a, b}, board({{types::FILE_URL, "file://" + a}})),
         {"wynd://transfer-drop {" + at + ",\"type\":\"drop\"}",
          "wynd://file-drop {\"attachments\":[{\"name\":\"a.pdf\",\"reference\":\"R\",\"size\":2,\"type\":"
          "\"application/pdf\"},{\"name\":\"b.pdf\",\"reference\":\"R\",\"size\":3,\"type\":\"application/pdf\"}]," +
              at + ",\"type\":\"drop\"}"}},
        {"own page, drop of text", "window", INDEX_PAGE, step(Kind::drop, {}, board({{types::TEXT, "hello"}})),
         {"wynd://transfer-drop {" + at + ",\"type\":\"drop\"}",
          "wynd://file-drop {\"attachments\":[]," + at + ",\"type\":\"drop\"}"}},
        {"own page at scale 2, enter", "window", INDEX_PAGE, step(Kind::enter, {a}, {}, 2),
         {"wynd://transfer-drop {\"kind\":{\"files\":[\"application/pdf\"],\"text\":false}," + at_scale_2 +
              ",\"type\":\"enter\"}",
          "wynd://file-drop {\"files\":1," + at_scale_2 + ",\"type\":\"enter\"}"}},
        {"own page at scale 2, over", "window", INDEX_PAGE, step(Kind::over, {}, {}, 2),
         {"wynd://transfer-drop {" + at_scale_2 + ",\"type\":\"over\"}",
          "wynd://file-drop {" + at_scale_2 + ",\"type\":\"over\"}"}},
        {"own page at scale 2, drop", "window", INDEX_PAGE, step(Kind::drop, {a}, {}, 2),
         {"wynd://transfer-drop {" + at_scale_2 + ",\"type\":\"drop\"}",
          "wynd://file-drop {\"attachments\":[{\"name\":\"a.pdf\",\"reference\":\"R\",\"size\":2,\"type\":"
          "\"application/pdf\"}]," + at_scale_2 + ",\"type\":\"drop\"}"}},
        {"own page, unreadable URL", "window", INDEX_PAGE, step(Kind::drop, {a}), {}, true},
        {"active remote page, enter", "main", REMOTE, step(Kind::enter, {a, b}, board({{types::TEXT, ""}})),
         {"wynd://file-drop {" + paths + "," + at + ",\"type\":\"enter\"}"}},
        {"active remote page, over", "main", REMOTE, step(Kind::over),
         {"wynd://file-drop {" + at + ",\"type\":\"over\"}"}},
        {"active remote page, leave", "main", REMOTE, step(Kind::leave), {"wynd://file-drop {\"type\":\"leave\"}"}},
        {"active remote page, drop", "main", REMOTE, step(Kind::drop, {a, b}),
         {"wynd://file-drop {" + paths + "," + at + ",\"type\":\"drop\"}"}},
        {"active remote page at scale 2, drop", "main", REMOTE, step(Kind::drop, {a, b}, {}, 2),
         {"wynd://file-drop {" + paths + "," + at_scale_2 + ",\"type\":\"drop\"}"}},
        {"active remote page, unreadable URL", "main", REMOTE, step(Kind::drop, {a}), {}, true},
        {"foreign page in main, enter", "main", FOREIGN, step(Kind::enter, {a}), {}},
        {"foreign page in main, drop", "main", FOREIGN, step(Kind::drop, {a}), {}},
        {"foreign page in another window, drop", "foreign", "https://example.com/", step(Kind::drop, {a}), {}},
    };
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        ASSERT_TRUE(handle.create_window({.label = "main", .url = REMOTE}));
        ASSERT_TRUE(handle.create_window({.label = "foreign", .url = "https://example.com/"}));
        app.desktop().turn_loop_for(5ms);
        // Loads `url` in `label` and listens there to both events (the
        // grants let any https page in `main` listen, so the remote and the
        // foreign page there can both hear what they are sent).
        std::map<std::string, std::string> pages;
        auto open = [&](const std::string& label, const std::string& url) {
            if (pages[label] == url) return;
            ASSERT_TRUE(app.desktop().page_navigated(label, url));
            app.desktop().turn_loop_for(5ms);
            pages[label] = url;
            for (const char* event : {"wynd://transfer-drop", "wynd://file-drop"}) {
                auto listened = app.invoke(label, url, std::string(shell::EVENT_LISTEN_COMMAND),
                                           json{{"event", event}, {"handler", 1}});
                if (label != "foreign") ASSERT_TRUE(listened.ok) << label << body_of(listened).dump();
            }
            drop_events(app, label);
        };
        for (const auto& c : cases) {
            open(c.window, c.page);
            app.desktop().set_url_unreadable(c.window, c.unreadable);
            ASSERT_TRUE(app.desktop().drag(c.window, c.event)) << c.name;
            app.desktop().turn_loop_for(5ms);
            app.desktop().set_url_unreadable(c.window, false);
            EXPECT_EQ(drop_events(app, c.window), c.received) << c.name;
            for (const char* label : {"window", "main", "foreign"}) {
                if (label != c.window) EXPECT_TRUE(drop_events(app, label).empty()) << c.name << ": only to its label";
            }
        }
        // The remote interface's page once it is no longer active: nothing.
        open("main", REMOTE);
        (*app.handle().state<skin::Experimental>().state.lock())->active = false;
        ASSERT_TRUE(app.desktop().drag("main", step(Kind::drop, {a})));
        app.desktop().turn_loop_for(5ms);
        EXPECT_TRUE(drop_events(app, "main").empty()) << "an inactive remote interface hears nothing";
        // A window that is gone: nothing, and nothing breaks.
        attachments::forward_file_drop(handle, "closed", step(Kind::drop, {a}));
    });
    skin::set_extra_origin(std::nullopt);
}

TEST(WindowDrops, TheOlderPayloadCarriesPathsAsText) {
    auto enter = attachments::file_drop(step(Kind::enter, {"/a/b\xFF.pdf"}, {}, 2));
    EXPECT_EQ(enter.dump(), "{\"paths\":[\"/a/b\xEF\xBF\xBD.pdf\"],\"position\":{\"x\":21.0,\"y\":40.0},\"type\":\"enter\"}");
    EXPECT_EQ(attachments::file_drop(step(Kind::leave)).dump(), "{\"type\":\"leave\"}");
}

TEST(WindowDrops, ADropIsHeldForItsWindowOnceAndForSixtySeconds) {
    base::ManualClock clock;
    base::set_default_clock(&clock);
    AttachApp app;
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        app.desktop().turn_loop_for(5ms);
        auto drop = [&](shell::DragDrop event) {
            ASSERT_TRUE(app.desktop().drag("window", std::move(event)));
            app.desktop().turn_loop_for(5ms);
        };
        drop(step(Kind::drop, {}, board({{types::TEXT, "hello"}, {types::HTML, "<i>hello</i>"}, {types::PNG, "png"}})));
        auto held = app.references().take_drop("window", clock.now() + 59s);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->text, "hello");
        EXPECT_EQ(held->html, "<i>hello</i>");
        EXPECT_EQ(held->image, (native_attachments::clipboard::Image{"png", native_attachments::clipboard::ImageFormat::png}));
        EXPECT_FALSE(app.references().take_drop("window", clock.now() + 59s)) << "collected once";

        drop(step(Kind::drop, {"/x/a.pdf"}, board({{types::PNG, "png"}, {types::TEXT, "t"}})));
        drop(step(Kind::drop, {"/x/b.pdf", "/x/c.pdf"}, board({{types::PNG, "png"}})));
        auto newer = app.references().take_drop("window", clock.now() + 1s);
        ASSERT_TRUE(newer);
        EXPECT_EQ(newer->files, (std::vector<std::string>{"/x/b.pdf", "/x/c.pdf"})) << "the newer drop replaced the older";
        EXPECT_FALSE(newer->image) << "dropped files replace the picture";

        drop(step(Kind::drop, {"/x/a.pdf"}));
        EXPECT_FALSE(app.references().take_drop("window", clock.now() + 61s));
        EXPECT_FALSE(app.references().take_drop("window", clock.now()));
    });
    base::set_default_clock(nullptr);
}

}  // namespace
}  // namespace wynd::testing
