// Clipboard transfer through the page commands, over the headless desktop:
// what read_transfer gives for the clipboard and for a held drop, and what
// write_transfer puts on the general pasteboard, refuses, or leaves alone.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "exchange/native_attachments/support/attach_app.hpp"
#include "exchange/transfer/transfer.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using Kind = shell::DragDrop::Kind;
namespace types = platform::pasteboard_type;

const std::string SHELL_REFUSAL = "Only Wynd's own pages may use this bridge.";

platform::PasteboardItem item(std::vector<std::pair<std::string_view, std::string>> entries) {
    platform::PasteboardItem out;
    for (auto& [type, data] : entries) out.entries.emplace_back(std::string(type), std::move(data));
    return out;
}

// The reply with every reference replaced by "R".
json masked(const json& reply) {
    return json::parse(std::regex_replace(reply.dump(), std::regex("\"[0-9a-f]{64}\""), "\"R\""));
}

json attachment(const std::string& name, const std::string& type, std::uint64_t size) {
    return json{{"reference", "R"}, {"name", name}, {"type", type}, {"size", size}};
}

TEST(ReadTransfer, GivesReferencesWithTheTextOnTheFirstEntry) {
    base::ManualClock clock;
    base::set_default_clock(&clock);
    AttachApp app;
    TempDir dir;
    const std::string a = (dir / "a.pdf").string(), b = (dir / "b.txt").string();
    std::ofstream(a) << "12";
    std::ofstream(b) << "345";
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        ASSERT_TRUE(handle.create_window({.label = "overlay", .url = "https://example.com/"}));
        app.desktop().turn_loop_for(5ms);
        auto drop = [&](std::vector<std::string> paths, std::vector<platform::PasteboardItem> board = {}) {
            ASSERT_TRUE(app.desktop().drag(
                "window", shell::DragDrop{Kind::drop, std::move(paths), {1, 2}, {std::move(board), 1}, 1}));
            app.desktop().turn_loop_for(5ms);
        };
        struct Case {
            std::string name;
            std::function<void()> before;
            json args;
            json reply;  // {"ok": …} or {"err": …}
            std::string window = "window";
        };
        const std::string too_large(native_attachments::PICTURE_LIMIT + 1, 'x');
        const std::vector<Case> cases = {
            {"a drop of two files", [&] { drop({a, b}); }, {{"channel", "drop"}, {"imageStem", "s"}},
             {{"ok", {{{"attachment", attachment("a.pdf", "application/pdf", 2)}},
                      {{"attachment", attachment("b.txt", "text/plain", 3)}}}}}},
            {"the same drop read again", {}, {{"channel", "drop"}, {"imageStem", "s"}}, {{"ok", json::array()}}},
            {"a drop read at 61 s", [&] { drop({a}); clock.advance(61s); }, {{"channel", "drop"}, {"imageStem", "s"}},
             {{"ok", json::array()}}},
            {"a drop of text", [&] { drop({}, {item({{types::TEXT, "t"}})}); },
             {{"channel", "drop"}, {"imageStem", "s"}}, {{"ok", {{{"text", "t"}}}}}},
            {"copied plain text", [&] { app.desktop().pasteboard().set_general({item({{types::TEXT, "hello"}})}); },
             {{"channel", "clipboard"}, {"imageStem", "s"}}, {{"ok", {{{"text", "hello"}}}}}},
            {"copied rich text",
             [&] { app.desktop().pasteboard().set_general({item({{types::HTML, "<b>hi</b>"}, {types::TEXT, "hi"}})}); },
             {{"channel", "clipboard"}, {"imageStem", "s"}}, {{"ok", {{{"text", "hi"}, {"html", "<b>hi</b>"}}}}}},
            {"copied files with their names as text",
             [&] {
                 app.desktop().pasteboard().set_general({item({{types::FILE_URL, "file://" + a}, {types::TEXT, "a.pdf\nb.txt"}}),
                                                         item({{types::FILE_URL, "file://" + b}})});
             },
             {{"channel", "clipboard"}, {"imageStem", "s"}},
             {{"ok", {{{"attachment", attachment("a.pdf", "application/pdf", 2)}, {"text", "a.pdf\nb.txt"}},
                      {{"attachment", attachment("b.txt", "text/plain", 3)}}}}}},
            {"a picture too large drops its text",
             [&] { app.desktop().pasteboard().set_general({item({{types::PNG, too_large}, {types::TEXT, "t"}})}); },
             {{"channel", "clipboard"}, {"imageStem", "s"}},
             {{"err", {{"kind", "tooLarge"}, {"message", "That image is larger than 64 MB, so Wynd can't attach it."}}}}},
            {"an empty clipboard", [&] { app.desktop().pasteboard().set_general({}); },
             {{"channel", "clipboard"}, {"imageStem", "s"}}, {{"ok", json::array()}}},
            {"Clipboard", {}, {{"channel", "Clipboard"}, {"imageStem", "s"}},
             {{"err", "The argument channel of the command read_transfer must be \"clipboard\" or \"drop\"."}}},
            {"paste", {}, {{"channel", "paste"}, {"imageStem", "s"}},
             {{"err", "The argument channel of the command read_transfer must be \"clipboard\" or \"drop\"."}}},
            {"a foreign page", {}, {{"channel", "clipboard"}, {"imageStem", "s"}},
             {{"err", {{"kind", "failed"}, {"message", SHELL_REFUSAL}}}}, "overlay"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.before) c.before();
            auto reply = app.invoke(c.window, INDEX_PAGE, "read_transfer", c.args);
            EXPECT_EQ((json{{reply.ok ? "ok" : "err", masked(body_of(reply))}}), c.reply);
        }
    });
    base::set_default_clock(nullptr);
}

TEST(WriteTransfer, WritesTheItemsOrLeavesThePasteboardAsItWas) {
    AttachApp app;
    const auto other = std::vector<platform::PasteboardItem>{item({{types::TEXT, "someone else's"}})};
    // A FIFO named like a picture, which no one writes to: reading it would
    // wait for ever.
    const std::string F = (std::filesystem::canonical(app.dir.path()) / "home").string();
    ASSERT_EQ(::mkfifo((F + "/picture.png").c_str(), 0600), 0);
    const json fifo = json::array({{{"file", {{"cwd", F}, {"relativePath", "picture.png"}}}, {"bitmap", true}}});
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        ASSERT_TRUE(handle.create_window({.label = "overlay", .url = "https://example.com/"}));
        app.desktop().turn_loop_for(5ms);
        auto& board = app.desktop().pasteboard();
        struct Case {
            std::string name;
            json args;
            json reply;
            std::vector<platform::PasteboardItem> after;  // the pasteboard after the call
            std::string window = "window";
            std::function<void()> hold = {};
        };
        const json link = json::array({{{"url", "HTTP://H"}, {"title", "H"}, {"text", "t"}}});
        const std::vector<Case> cases = {
            {"a link with its title and text", {{"channel", "clipboard"}, {"items", link}}, {{"ok", nullptr}},
             {item({{types::URL, "http://h/"}, {types::URL_NAME, "H"}, {types::TEXT, "t"}})}},
            {"to the drop", {{"channel", "drop"}, {"items", link}}, {{"err", "Wynd can't write there."}}, other},
            {"items not an array, from a foreign page", {{"channel", "clipboard"}, {"items", "x"}},
             {{"err", "The argument items of the command write_transfer must be an array of item objects."}}, other,
             "overlay"},
            {"a foreign page", {{"channel", "clipboard"}, {"items", link}}, {{"err", SHELL_REFUSAL}}, other, "overlay"},
            {"nothing", {{"channel", "clipboard"}, {"items", json::array()}}, {{"err", "Nothing to copy."}}, other},
            {"a FIFO named like a picture goes without its picture", {{"channel", "clipboard"}, {"items", fifo}},
             {{"ok", nullptr}}, {item({{types::FILE_URL, "file://" + F + "/picture.png"}})}},
            {"another application copies during preparation", {{"channel", "clipboard"}, {"items", link}},
             {{"ok", nullptr}}, {item({{types::TEXT, "newer"}})}, "window",
             [&] { board.set_general({item({{types::TEXT, "newer"}})}); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            board.set_general(other);
            transfer::set_preparation_hold(c.hold);
            auto reply = app.invoke(c.window, INDEX_PAGE, "write_transfer", c.args);
            transfer::set_preparation_hold(nullptr);
            EXPECT_EQ((json{{reply.ok ? "ok" : "err", body_of(reply)}}), c.reply);
            EXPECT_EQ(board.read_general()->items, c.after);
        }
    });
}

}  // namespace
}  // namespace wynd::testing
