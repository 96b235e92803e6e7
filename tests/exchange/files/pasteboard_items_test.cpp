// Copying Folder items and text, and typed pasteboard items, over the
// headless desktop's general pasteboard: each case's reply and every item's
// types read back in order, with what must stay on the pasteboard when a
// copy refuses, does not apply or loses to another application's copy.

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "exchange/files/pasteboard_items.hpp"
#include "exchange/files/support/files_app.hpp"
#include "exchange/native_attachments/support/pictures.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;
namespace types = platform::pasteboard_type;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Board = std::vector<Entries>;

// One item's entries (a function, so that braces never read as a string's
// pair of iterators).
Entries I(std::initializer_list<std::pair<std::string, std::string>> entries) { return Entries(entries); }

Board board_of(headless::HeadlessDesktop& desktop) {
    Board out;
    const auto contents = desktop.pasteboard().read_general();
    for (const auto& item : contents->items) out.push_back(item.entries);
    return out;
}

std::vector<platform::PasteboardItem> items_of(const Board& board) {
    std::vector<platform::PasteboardItem> out;
    for (const auto& entries : board) out.push_back(platform::PasteboardItem{entries});
    return out;
}

// A small red JPEG.
std::string jpeg_file() {
    std::string out;
    const std::string pixels(4 * 4 * 3, '\x80');
    stbi_write_jpg_to_func([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &out, 4, 4, 3, pixels.data(), 90);
    return out;
}

std::string png_file() {
    const std::string pixels(2 * 2 * 4, '\x7f');
    std::string out;
    stbi_write_png_to_func([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &out, 2, 2, 4, pixels.data(), 8);
    return out;
}

class Copying : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::canonical(app_.dir.path()) / "Folder";
        write_file(folder_ / "a b.txt", "a");
        write_file(folder_ / "é.txt", "e");
        write_file(folder_ / "c.txt", "c");
        write_file(folder_ / "sub/deep.txt", "deep");
        write_file(folder_ / "shot.png", png_);
        write_file(folder_ / "photo.jpg", jpeg_file());
        write_file(folder_ / "logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
        fs::create_directories(folder_ / "docs");
        // PNG files padded (sparsely) to the picture limit and one byte over.
        write_file(folder_ / "limit.png", png_);
        fs::resize_file(folder_ / "limit.png", files::PICTURE_FILE_LIMIT);
        write_file(folder_ / "huge.png", png_);
        fs::resize_file(folder_ / "huge.png", files::PICTURE_FILE_LIMIT + 1);
    }
    void TearDown() override {
        app_.desktop().pasteboard().refuse_writes(false);
        app_.desktop().pasteboard().refuse_types({});
    }

    std::string url(const std::string& relative) { return "file://" + folder_.string() + "/" + relative; }

    FilesApp app_;
    fs::path folder_;
    const std::string png_ = png_file();
};

const Board OLD = {I({{std::string(types::TEXT), "old"}})};
const Board PAGE_COPY = {I({{std::string(types::TEXT), "hello"}, {std::string(types::WEBKIT_MARKER), ""}})};
const Board MARKER_ONLY = {I({{std::string(types::WEBKIT_MARKER), ""}})};

TEST_F(Copying, CopyCommandsWriteTheirItemsOrLeaveThePasteboard) {
    const std::string F = folder_.string();
    struct Case {
        const char* name;
        Board before;
        std::function<void()> refuse;  // what the desktop refuses, if anything
        std::string command;
        Json args;
        Json reply;
        std::optional<Board> after;  // nullopt: `before` stays
    };
    const std::string FU(types::FILE_URL), TX(types::TEXT), HT(types::HTML);
    auto& board = app_.desktop().pasteboard();
    const Case cases[] = {
        {"no file", OLD, {}, "copy_items", {{"cwd", F}, {"relativePaths", Json::array()}},
         {{"err", "No file to copy."}}, std::nullopt},
        {"an entry that does not resolve", OLD, {}, "copy_items",
         {{"cwd", F}, {"relativePaths", Json::array({"a b.txt", "../x"})}}, {{"err", "Path escapes the Folder."}}, std::nullopt},
        {"three paths with text and HTML", OLD, {}, "copy_items",
         {{"cwd", F}, {"relativePaths", {"a b.txt", "é.txt", "a b.txt"}}, {"text", "T"}, {"html", "<b>T</b>"}},
         {{"ok", nullptr}},
         Board{I({{FU, url("a%20b.txt")}, {TX, "T"}, {HT, "<b>T</b>"}}), I({{FU, url("%C3%A9.txt")}}), I({{FU, url("a%20b.txt")}})}},
        {"replacing another text", PAGE_COPY, {}, "copy_items",
         {{"cwd", F}, {"relativePaths", {"c.txt"}}, {"replacing", "hell"}}, {{"ok", nullptr}}, std::nullopt},
        {"replacing an equal text without the marker", Board{I({{TX, "hello"}})}, {}, "copy_items",
         {{"cwd", F}, {"relativePaths", {"c.txt"}}, {"replacing", "hello"}}, {{"ok", nullptr}}, std::nullopt},
        {"replacing the page's own copy", PAGE_COPY, {}, "copy_items",
         {{"cwd", F}, {"relativePaths", {"c.txt"}}, {"text", "hello"}, {"replacing", "hello"}}, {{"ok", nullptr}},
         Board{I({{FU, url("c.txt")}, {TX, "hello"}})}},
        {"replacing \"\" with the marker and no text", MARKER_ONLY, {}, "copy_items",
         {{"cwd", F}, {"relativePaths", {"c.txt"}}, {"replacing", ""}}, {{"ok", nullptr}}, Board{I({{FU, url("c.txt")}})}},
        {"a refused store", OLD, [&] { board.refuse_types({TX}); }, "copy_items",
         {{"cwd", F}, {"relativePaths", {"c.txt"}}, {"text", "x"}}, {{"err", "Could not copy the file to the clipboard."}},
         std::nullopt},
        {"a refused write", OLD, [&] { board.refuse_writes(true); }, "copy_items",
         {{"cwd", F}, {"relativePaths", {"c.txt"}}}, {{"err", "Could not copy the file to the clipboard."}}, Board{}},
        {"a name found below the Folder", OLD, {}, "copy_items", {{"cwd", F}, {"relativePaths", {"deep.txt"}}},
         {{"ok", nullptr}}, Board{I({{FU, url("sub/deep.txt")}})}},
        {"a folder", OLD, {}, "copy_item", {{"cwd", F}, {"relativePath", "docs"}}, {{"ok", nullptr}},
         Board{I({{FU, url("docs/")}, {TX, F + "/docs"}})}},
        {"copy_item refused", OLD, [&] { board.refuse_writes(true); }, "copy_item",
         {{"cwd", F}, {"relativePath", "c.txt"}}, {{"err", "Could not copy the file to the clipboard."}}, Board{}},
        {"an empty message", OLD, {}, "copy_text", {{"text", ""}}, {{"ok", nullptr}}, Board{I({{TX, ""}})}},
        {"a refused message", OLD, [&] { board.refuse_writes(true); }, "copy_text", {{"text", "hi"}},
         {{"err", "Could not copy that message to the clipboard."}}, Board{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.set_general(items_of(c.before));
        const auto count = *board.change_count();
        if (c.refuse) c.refuse();
        EXPECT_EQ(app_.call(c.command, c.args), c.reply);
        EXPECT_EQ(board_of(app_.desktop()), c.after.value_or(c.before));
        // A copy that leaves the pasteboard alone leaves its count alone.
        EXPECT_EQ(*board.change_count(), c.after ? count + 1 : count);
        TearDown();
    }
}

TEST_F(Copying, TypedItemsArePreparedAndWrittenTypeByTypeInOrder) {
    const std::string F = folder_.string();
    const std::string FU(types::FILE_URL), TX(types::TEXT), HT(types::HTML), UR(types::URL), UN(types::URL_NAME),
        PN(types::PNG);
    auto& board = app_.desktop().pasteboard();
    auto at = [&](const char* relative) { return Json{{"cwd", F}, {"relativePath", relative}}; };
    struct Case {
        const char* name;
        Json items;
        std::variant<Board, std::string> expected;  // what is written, or the refusal
        std::function<void()> meanwhile = {};       // between the count and the write
        std::function<void()> refuse = {};
        bool emptied = false;                       // a refusal after the clear
    };
    const std::vector<Case> cases = {
        {"nothing", Json::array(), "Nothing to copy."},
        {"a title alone", {{{"title", "T"}}}, "Nothing to copy."},
        {"a bitmap alone", {{{"bitmap", true}}}, "Nothing to copy."},
        {"an ftp link", {{{"url", "ftp://h/x"}}}, "Wynd copies only web links."},
        {"a mailto link", {{{"url", "mailto:a@b.c"}}}, "Wynd copies only web links."},
        {"no scheme", {{{"url", "example.com/x"}}}, "Wynd copies only web links."},
        {"a bad link before a bad file", {{{"url", "ftp://h/"}, {"file", at("../x")}}}, "Wynd copies only web links."},
        {"a bad file", {{{"text", "t"}, {"file", at("../x")}}}, "Path escapes the Folder."},
        {"loopback with a port and no path", {{{"url", "http://127.0.0.1:8080"}}},
         Board{I({{UR, "http://127.0.0.1:8080/"}})}},
        {"upper-case scheme, a title", {{{"url", "HTTPS://Example.COM/A"}, {"title", "Ex"}}},
         Board{I({{UR, "https://example.com/A"}, {UN, "Ex"}})}},
        {"a title without a link", {{{"text", "t"}, {"title", "Ex"}}}, Board{I({{TX, "t"}})}},
        {"file, text and link", {{{"text", "t"}, {"url", "https://h/"}, {"file", at("a b.txt")}}},
         Board{I({{UR, "https://h/"}, {FU, url("a%20b.txt")}, {TX, "t"}})}},
        {"a folder", {{{"file", at("docs")}, {"html", "<i>d</i>"}}}, Board{I({{FU, url("docs/")}, {HT, "<i>d</i>"}})}},
        {"a PNG file's own bytes", {{{"file", at("shot.png")}, {"bitmap", true}}},
         Board{I({{FU, url("shot.png")}, {PN, png_}})}},
        {"an SVG has no picture", {{{"file", at("logo.svg")}, {"bitmap", true}}}, Board{I({{FU, url("logo.svg")}})}},
        {"a file over the limit has no picture", {{{"file", at("huge.png")}, {"bitmap", true}}},
         Board{I({{FU, url("huge.png")}})}},
        {"two pictures: neither", {{{"file", at("shot.png")}, {"bitmap", true}}, {{"file", at("shot.png")}, {"bitmap", true}}},
         Board{I({{FU, url("shot.png")}}), I({{FU, url("shot.png")}})}},
        {"a refused store", {{{"text", "t"}, {"url", "https://h/"}}}, "Could not copy that to the clipboard.", {},
         [&] { board.refuse_types({UR}); }},
        {"a refused write", {{{"text", "t"}}}, "Could not copy that to the clipboard.", {},
         [&] { board.refuse_writes(true); }, true},
        {"another application copies meanwhile", {{{"text", "t"}}}, OLD,
         [&] { board.set_general(items_of(OLD)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.set_general(items_of(PAGE_COPY));
        if (c.refuse) c.refuse();
        auto read = files::read_transfer_items(c.items);
        ASSERT_TRUE(read) << read.error();
        const auto count = *board.change_count();
        auto prepared = files::pasteboard_items(std::move(*read));
        Status written = prepared ? base::ok() : Status(std::unexpected(prepared.error()));
        if (prepared) {
            if (c.meanwhile) c.meanwhile();
            written = files::write_pasteboard_items(board, *prepared, count);
        }
        if (const auto* refusal = std::get_if<std::string>(&c.expected)) {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), *refusal);
            // A refused write comes after the clear; every other refusal
            // leaves the pasteboard as it was.
            EXPECT_EQ(board_of(app_.desktop()), c.emptied ? Board{} : PAGE_COPY);
        } else {
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(board_of(app_.desktop()), std::get<Board>(c.expected));
        }
        TearDown();
    }
}

TEST_F(Copying, APictureFileBecomesPngOnlyThroughItsOwnDecoder) {
    const std::string F = folder_.string();
    auto picture = [&](const char* relative) -> std::optional<std::string> {
        auto read = files::read_transfer_items(Json::array({{{"file", {{"cwd", F}, {"relativePath", relative}}},
                                                              {"bitmap", true}}}));
        auto prepared = files::pasteboard_items(std::move(*read));
        EXPECT_TRUE(prepared);
        return prepared ? (*prepared)[0].picture : std::nullopt;
    };
    auto jpeg = picture("photo.jpg");
    ASSERT_TRUE(jpeg);
    auto decoded = read_png(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 4u);
    EXPECT_EQ(decoded->height, 4u);
    // A file of exactly the limit is read; its bytes are kept as they are.
    auto limit = picture("limit.png");
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->size(), files::PICTURE_FILE_LIMIT);
    // JPEG bytes under a GIF name are not decoded by a GIF's decoder.
    write_file(folder_ / "fake.gif", jpeg_file());
    EXPECT_FALSE(picture("fake.gif"));
}

TEST(TransferWriteItems, ReaderRefusesWhatTheRecordDoesNotDeclare) {
    const Json refused[] = {
        Json::object(),
        Json::array({{{"text", "t"}, {"bitmap", nullptr}}}),
        Json::array({{{"file", {{"cwd", "/"}}}}}),
        Json::array({{{"file", {{"cwd", "/"}, {"relativePath", "x"}, {"extra", 1}}}}}),
        Json::array({{{"texts", "t"}}}),
        Json::array({{{"text", 3}}}),
        Json::array({"t"}),
    };
    for (const auto& items : refused) EXPECT_FALSE(files::read_transfer_items(items)) << items.dump();
    auto read = files::read_transfer_items(Json::array({{{"text", nullptr}, {"url", "https://h/"}, {"title", nullptr}}}));
    ASSERT_TRUE(read);
    EXPECT_FALSE((*read)[0].text);
    EXPECT_FALSE((*read)[0].bitmap);
}

}  // namespace
}  // namespace wynd::testing
