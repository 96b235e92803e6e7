// Drag-out through start_drag over the headless desktop: whether a drag
// starts, what it carries and shows, how its end is answered; and the names
// of text promises.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "exchange/native_attachments/support/attach_app.hpp"
#include "exchange/transfer/drag.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using headless::DragEnd;

std::string png_file() {
    const std::string pixels(2 * 2 * 4, '\x7f');
    std::string out;
    stbi_write_png_to_func([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &out, 2, 2, 4, pixels.data(), 8);
    return out;
}

// What happens once the drag shows on the desktop.
enum class Then { drop, cancel, no_target, close_window, second_drag, promise_to_missing_folder };

struct Case {
    std::string name;
    json items;
    json preview;
    std::optional<Then> then;  // nullopt: no drag may start
    json reply;
    // Of the drag started: every item's types (a promise's first "type" is
    // "promise:" and its name), the preview's source and geometry.
    std::vector<std::vector<std::string>> types = {};
    json preview_shown = nullptr;
    bool button = true;
};

TEST(StartDrag, StartsOnlyWhileTheButtonIsHeldAndAnswersWhenTheDragEnds) {
    AttachApp app;
    const std::filesystem::path folder = std::filesystem::canonical(app.dir.path()) / "home";
    std::ofstream(folder / "notes.txt") << "n";
    std::ofstream(folder / "shot.png", std::ios::binary) << png_file();
    std::filesystem::create_directories(folder / "docs");
    // A FIFO named like a picture, which no one writes to.
    ASSERT_EQ(::mkfifo((folder / "picture.png").c_str(), 0600), 0);
    const std::string F = folder.string();
    auto at = [&](const char* relative) { return json{{"cwd", F}, {"relativePath", relative}}; };
    const json square = {{"width", 100}, {"height", 100}};
    const json drop_taken = {{"ok", {{"started", true}, {"taken", true}}}};
    const json not_taken = {{"ok", {{"started", true}, {"taken", false}}}};
    const json not_started = {{"ok", {{"started", false}, {"taken", false}}}};
    auto shown = [](const char* source, double w, double h, double x, double y) {
        return json{{"source", source}, {"width", w}, {"height", h}, {"x", x}, {"y", y}};
    };
    const std::string FU = "public.file-url", TX = "public.utf8-plain-text", UR = "public.url", PN = "public.png";
    const std::vector<Case> cases = {
        {"the button released", {{{"text", "t"}}}, square, std::nullopt, not_started, {}, nullptr, false},
        {"a file dropped", {{{"file", at("notes.txt")}}}, square, Then::drop, drop_taken, {{FU}},
         shown("icon", 100, 100, 50, 50)},
        {"Escape", {{{"file", at("notes.txt")}}}, square, Then::cancel, not_taken, {{FU}},
         shown("icon", 100, 100, 50, 50)},
        {"released over nothing", {{{"file", at("notes.txt")}}}, square, Then::no_target, not_taken, {{FU}},
         shown("icon", 100, 100, 50, 50)},
        {"a second drag while one runs", {{{"url", "https://h/"}}}, square, Then::second_drag, drop_taken, {{UR}},
         shown("documents", 100, 100, 50, 50)},
        {"a wide preview", {{{"text", "t"}, {"url", "https://h/"}}}, {{"width", 480}, {"height", 120}}, Then::drop,
         drop_taken, {{UR, TX}}, shown("documents", 240, 60, 120, 30)},
        {"a preview with the pointer on it", {{{"url", "https://h/"}}},
         {{"width", 100}, {"height", 50}, {"x", 10}, {"y", 5}}, Then::drop, drop_taken, {{UR}},
         shown("documents", 100, 50, 10, 5)},
        {"an empty preview", {{{"url", "https://h/"}}}, {{"width", 0}, {"height", 0}, {"x", nullptr}}, Then::drop,
         drop_taken, {{UR}}, shown("documents", 1, 1, 0, 0)},
        {"text first, then a file", {{{"text", "Meeting notes\nsecond line"}}, {{"file", at("notes.txt")}}}, square,
         Then::drop, drop_taken, {{"promise:Meeting notes.txt", TX}, {FU}}, shown("documents", 100, 100, 50, 50)},
        {"a PNG as its picture", {{{"file", at("shot.png")}, {"bitmap", true}}}, square, Then::drop, drop_taken,
         {{FU, PN}}, shown("picture", 100, 100, 50, 50)},
        {"a PNG without its picture", {{{"file", at("shot.png")}}}, square, Then::drop, drop_taken, {{FU}},
         shown("image", 100, 100, 50, 50)},
        {"a folder", {{{"file", at("docs")}}}, square, Then::drop, drop_taken, {{FU}}, shown("icon", 100, 100, 50, 50)},
        {"a FIFO named like a picture", {{{"file", at("picture.png")}}}, square, Then::drop, drop_taken, {{FU}},
         shown("icon", 100, 100, 50, 50)},
        {"a FIFO named like a picture, asked for as one", {{{"file", at("picture.png")}, {"bitmap", true}}}, square,
         Then::cancel, not_taken, {{FU}}, shown("icon", 100, 100, 50, 50)},
        {"an ftp link", {{{"url", "ftp://h/"}}}, square, std::nullopt, {{"err", "Wynd copies only web links."}}},
        {"a preview with another key", {{{"text", "t"}}}, {{"width", 1}, {"height", 1}, {"z", 1}}, std::nullopt,
         {{"err", "The argument preview of the command start_drag must be a preview {width, height, x, y} of "
                  "numbers, with no other key."}}},
        {"a promise to a missing folder", {{{"text", "t"}}}, square, Then::promise_to_missing_folder, drop_taken,
         {{"promise:t.txt", TX}}, shown("documents", 100, 100, 50, 50)},
        {"the window closed mid-drag", {{{"text", "t"}}}, square, Then::close_window, not_taken,
         {{"promise:t.txt", TX}}, shown("documents", 100, 100, 50, 50)},
    };
    app.run([&](shell::AppHandle& handle) {
        auto& desktop = app.desktop();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (!desktop.has_window("window")) ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
            desktop.turn_loop_for(5ms);
            desktop.pointer().set({10, 10, c.button ? 1u : 0u});
            const std::size_t before = desktop.drag().sessions().size();
            auto reply = std::async(std::launch::async, [&] {
                return app.invoke("window", INDEX_PAGE, "start_drag", json{{"items", c.items}, {"preview", c.preview}});
            });
            auto ready = [&] { return reply.wait_for(0s) == std::future_status::ready; };
            if (!c.then) {
                ASSERT_TRUE(app.turn_until(ready));
                EXPECT_EQ(desktop.drag().sessions().size(), before);
            } else {
                ASSERT_TRUE(app.turn_until([&] { return desktop.drag().sessions().size() > before; }));
                const auto session = desktop.drag().sessions().back();
                std::vector<std::vector<std::string>> types;
                for (const auto& item : session.items) {
                    auto list = item.types;
                    if (item.promise) list = {"promise:" + *item.promise, list[1]};
                    types.push_back(list);
                    EXPECT_EQ(item.contents, types.size() == 1) << "only the first item shows the preview";
                }
                EXPECT_EQ(types, c.types);
                const auto& g = session.preview_geometry;
                EXPECT_EQ((json{{"source", session.preview}, {"width", g.width}, {"height", g.height}, {"x", g.hot_x},
                                {"y", g.hot_y}}),
                          c.preview_shown);
                EXPECT_FALSE(ready()) << "no answer before the drag ends";
                switch (*c.then) {
                    case Then::drop: desktop.drag().end_all(DragEnd::copy_drop); break;
                    case Then::cancel: desktop.drag().end_all(DragEnd::cancel); break;
                    case Then::no_target: desktop.drag().end_all(DragEnd::no_target); break;
                    case Then::close_window: ASSERT_TRUE(desktop.close_window("window")); break;
                    case Then::second_drag: {
                        auto second = app.invoke("window", INDEX_PAGE, "start_drag",
                                                 json{{"items", c.items}, {"preview", c.preview}});
                        EXPECT_EQ((json{{"ok", body_of(second)}}), not_started);
                        desktop.drag().end_all(DragEnd::copy_drop);
                        break;
                    }
                    case Then::promise_to_missing_folder:
                        EXPECT_EQ(desktop.drag().ask_promise(before, 0, F + "/missing/t.txt"), 512);
                        EXPECT_EQ(desktop.drag().ask_promise(before, 0, F + "/t.txt"), 0);
                        EXPECT_EQ(std::filesystem::file_size(folder / "t.txt"), 1u);
                        desktop.drag().end_all(DragEnd::copy_drop);
                        break;
                }
                ASSERT_TRUE(app.turn_until(ready));
            }
            auto answer = reply.get();
            EXPECT_EQ((json{{answer.ok ? "ok" : "err", body_of(answer)}}), c.reply);
            EXPECT_FALSE(transfer::drag::running());
        }
    });
}

TEST(PromisedName, IsTheFirstLineWithSomethingInItMadeAFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Meeting notes\nsecond line", "Meeting notes.txt"},
        {"...plan: a/b", "plan  a b.txt"},
        {" \t\u3000\r\n  \n", "Note.txt"},
        {"....", "Note.txt"},
        {"", "Note.txt"},
        {"\n\n  Agenda\r\nrest", "Agenda.txt"},
        {std::string(100, 'a'), std::string(60, 'a') + ".txt"},
        {std::string(59, 'b') + "éé", std::string(59, 'b') + "é.txt"},
        {"a\\b\x01" "c\u0085d\u00a0", "a b c d.txt"},
        {"\u2003. hidden\u2003", "hidden.txt"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(transfer::promised_name(text), name) << text;
}

}  // namespace
}  // namespace wynd::testing
