// Clipboard snapshots through the clipboard_attachments command, over the
// headless desktop's general pasteboard: what becomes a reference, what is
// held byte for byte, what is re-encoded, and what is refused; and the
// bounded decoding of pictures that claim more than they hold.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "exchange/native_attachments/clipboard.hpp"
#include "exchange/native_attachments/pictures.hpp"
#include "exchange/native_attachments/support/attach_app.hpp"
#include "exchange/native_attachments/support/pictures.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using platform::PasteboardItem;
namespace types = platform::pasteboard_type;

PasteboardItem item(std::vector<std::pair<std::string_view, std::string>> entries) {
    PasteboardItem out;
    for (auto& [type, data] : entries) out.entries.emplace_back(std::string(type), std::move(data));
    return out;
}

const std::string PNG_BYTES = png_claiming(2, 2) + "rest of a small PNG";
const std::string JPEG_BYTES = "\xFF\xD8\xFF\xE0 a JPEG";

struct Expected {
    std::string name;
    std::string type;
    std::optional<std::string> bytes;  // the held bytes; nullopt: a PNG made from the picture
};

struct Case {
    std::string name;
    std::vector<PasteboardItem> items;
    std::string stem;
    std::vector<Expected> expected;  // references in order
    std::optional<json> error;
};

TEST(ClipboardAttachments, TurnWhatThePasteboardHoldsIntoReferences) {
    AttachApp app;
    TempDir files;
    const std::string a = (files / "a b.pdf").string();
    const std::string b = (files / "c.txt").string();
    std::ofstream(a) << "pdf";
    const std::string red = std::string("\xFF\x00\x00\xFF", 4);
    const std::string tiff = tiff_of(2, 1, red + std::string("\x00\x00\xFF\x80", 4));
    const std::string too_large(native_attachments::PICTURE_LIMIT + 1, 'x');
    const std::string huge_png = png_claiming(100000, 100000);

    const std::vector<Case> cases = {
        {"files and their icons",
         {item({{types::FILE_URL, "file:///" + a.substr(1, a.find(' ') - 1) + "%20b.pdf"}, {types::PNG, PNG_BYTES}}),
          item({{types::FILE_URL, "file://localhost" + b}, {types::TIFF, tiff}}),
          item({{types::FILE_URL, "file://elsewhere/c.txt"}})},
         "Chart",
         {{"a b.pdf", "application/pdf", std::nullopt}, {"c.txt", "text/plain", std::nullopt}}},
        {"a PNG screenshot", {item({{types::PNG, PNG_BYTES}})}, "  Chart ", {{"Chart.png", "image/png", PNG_BYTES}}},
        {"JPEG and PNG: the PNG", {item({{types::JPEG, JPEG_BYTES}, {types::PNG, PNG_BYTES}})}, "",
         {{"Pasted image.png", "image/png", PNG_BYTES}}},
        {"a JPEG", {item({{types::JPEG, JPEG_BYTES}})}, "Photo", {{"Photo.jpg", "image/jpeg", JPEG_BYTES}}},
        {"TIFF only: a PNG of it", {item({{types::TIFF, tiff}})}, "", {{"Pasted image.png", "image/png", std::nullopt}}},
        {"BMP only", {item({{types::BMP, bmp_pixel(0, 0, 255)}})}, "", {{"Pasted image.png", "image/png", std::nullopt}}},
        {"GIF only", {item({{types::GIF, gif_pixel()}})}, "", {{"Pasted image.png", "image/png", std::nullopt}}},
        {"plain text only", {item({{types::TEXT, "hello"}, {types::HTML, "<b>hello</b>"}})}, "", {}},
        {"empty", {}, "", {}},
        {"a TIFF that is not one", {item({{types::TIFF, "II*\0garbage"}})}, "", {}},
        {"a TIFF claiming 60,000 by 60,000", {item({{types::TIFF, tiff_claiming(60000, 60000)}})}, "", {}},
        {"a PNG of a few dozen bytes claiming 100,000 by 100,000: never decoded", {item({{types::PNG, huge_png}})},
         "", {{"Pasted image.png", "image/png", huge_png}}},
        {"one byte over the limit", {item({{types::PNG, too_large}})}, "", {},
         json{{"kind", "tooLarge"}, {"message", "That image is larger than 64 MB, so Wynd can't attach it."}}},
    };
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        app.desktop().turn_loop_for(std::chrono::milliseconds(5));
        for (const auto& c : cases) {
            app.desktop().pasteboard().set_general(c.items);
            auto reply = app.invoke("window", INDEX_PAGE, "clipboard_attachments", json{{"stem", c.stem}});
            if (c.error) {
                EXPECT_FALSE(reply.ok) << c.name;
                EXPECT_EQ(body_of(reply), *c.error) << c.name;
                continue;
            }
            ASSERT_TRUE(reply.ok) << c.name << " " << body_of(reply).dump();
            const json list = body_of(reply);
            ASSERT_EQ(list.size(), c.expected.size()) << c.name << " " << list.dump();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto& want = c.expected[i];
                std::vector<std::string> keys;
                for (const auto& [key, value] : list[i].items()) keys.push_back(key);
                EXPECT_EQ(keys, (std::vector<std::string>{"reference", "name", "type", "size"})) << c.name;
                EXPECT_EQ(list[i]["name"], want.name) << c.name;
                EXPECT_EQ(list[i]["type"], want.type) << c.name;
                auto taken = app.references().take("window", list[i]["reference"], base::default_clock().now());
                ASSERT_TRUE(taken) << c.name;
                if (auto* file = std::get_if<native_attachments::FileSource>(&*taken)) {
                    EXPECT_EQ(std::filesystem::path(file->path).filename(), want.name) << c.name;
                    continue;
                }
                const auto& data = std::get<native_attachments::PastedData>(*taken);
                EXPECT_EQ(list[i]["size"], data.bytes.size()) << c.name;
                if (want.bytes) {
                    EXPECT_TRUE(data.bytes == *want.bytes) << c.name << ": held byte for byte";
                } else {
                    auto decoded = read_png(data.bytes);
                    ASSERT_TRUE(decoded) << c.name << ": not a PNG";
                    if (c.name.starts_with("TIFF")) {
                        EXPECT_EQ(decoded->width, 2u);
                        EXPECT_TRUE(decoded->rgba == red + std::string("\x00\x00\xFF\x80", 4)) << "the TIFF's pixels";
                    } else {
                        EXPECT_EQ(decoded->rgba.substr(0, 3), std::string("\xFF\x00\x00", 3)) << c.name;
                    }
                }
            }
        }

        app.desktop().pasteboard().set_general({item({{types::PNG, PNG_BYTES}})});
        ASSERT_TRUE(app.desktop().page_navigated("window", "https://example.com/"));
        app.desktop().turn_loop_for(std::chrono::milliseconds(5));
        auto refused = app.invoke("window", INDEX_PAGE, "clipboard_attachments", json{{"stem", ""}});
        EXPECT_EQ(body_of(refused), (json{{"kind", "failed"}, {"message", "Only Wynd's own pages may use this bridge."}}));
    });
}

// In a child: decoding under a 1 GiB address-space limit ends with no
// picture (exit 0), a picture (1), or an allocation failure (abort).
[[noreturn]] void decode_within_one_gib(const std::string& claim) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1ull << 30;
    ::setrlimit(RLIMIT_AS, &limit);
    auto png = native_attachments::clipboard::png_from(claim, types::TIFF);
    std::_Exit(png ? 1 : 0);
}

TEST(PictureDecoding, AHeaderClaimingAHugePictureAllocatesNothingNearTheClaim) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    const std::string claim = tiff_claiming(60000, 60000);
    EXPECT_EXIT(decode_within_one_gib(claim), ::testing::ExitedWithCode(0), "");
    const std::string bmp = bmp_pixel(1, 2, 3);
    std::string huge_bmp = bmp;
    std::uint32_t side = 40000;
    std::memcpy(&huge_bmp[18], &side, 4);
    std::memcpy(&huge_bmp[22], &side, 4);
    EXPECT_FALSE(native_attachments::clipboard::png_from(huge_bmp, types::BMP));
    EXPECT_TRUE(native_attachments::clipboard::png_from(bmp, types::BMP));
    EXPECT_FALSE(native_attachments::clipboard::png_from(bmp, types::TIFF)) << "the decoder of the type found, never sniffed";
    EXPECT_TRUE(native_attachments::clipboard::png_from(tiff_of(1, 1, std::string(4, '\x7F')), types::TIFF));
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mapped.find("gdk_pixbuf"), std::string::npos) << "pictures decode without GTK's loaders";
    EXPECT_EQ(mapped.find("libgtk"), std::string::npos);
#endif
}

// A Huffman table is 16 code counts and then the codes; the JPEG decoder
// holds at most 256 codes per table, and decodes a scan only with tables
// defined before it.
TEST(PictureDecoding, AJpegIsRefusedForATableOfMoreThan256CodesOrAScanWithoutItsTable) {
    std::ifstream in(WYND_SOURCE_DIR "/fuzz/corpus/pasted_pictures/rgb.jpg", std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(jpeg.starts_with("\xFF\xD8"));
    // The JPEG with one more table (AC, number 3, used by no scan) right
    // after its start, holding `codes` codes.
    auto with_table = [&](unsigned codes) {
        std::string counts(16, '\0');
        counts[15] = static_cast<char>(std::min(codes, 255u));
        counts[14] = static_cast<char>(codes - std::min(codes, 255u));
        const std::size_t length = 2 + 17 + codes;
        std::string segment = "\xFF\xC4";
        segment += static_cast<char>(length >> 8);
        segment += static_cast<char>(length & 0xFF);
        segment += '\x13';
        segment += counts + std::string(codes, '\x01');
        return jpeg.substr(0, 2) + segment + jpeg.substr(2);
    };
    // The JPEG with its scan's components reading tables number 3.
    std::string undefined = jpeg;
    const auto scan = undefined.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    for (std::size_t c = 0; c < static_cast<unsigned char>(undefined[scan + 4]); ++c) undefined[scan + 6 + 2 * c] = '\x33';
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"as written", jpeg, true},
        {"an extra table of 256 codes", with_table(256), true},
        {"an extra table of 257 codes", with_table(257), false},
        {"an extra table of 400 codes", with_table(400), false},
        {"a scan reading tables never defined", undefined, false},
    };
    for (const auto& c : cases) {
        const auto picture = native_attachments::pictures::decode_jpeg(c.bytes, 1 << 20);
        EXPECT_EQ(picture.has_value(), c.decodes) << c.what;
        if (picture) {
            EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(5u, 3u)) << c.what;
        }
    }
}

TEST(DragKinds, TellFilesByTypeAndAPictureWithoutFiles) {
    struct KindsCase {
        std::string name;
        std::vector<std::string> paths;
        std::vector<PasteboardItem> items;
        json expected;
    };
    const std::vector<KindsCase> cases = {
        {"two PDFs", {"/a/x.pdf", "/a/y.PDF"}, {}, json{{"files", {"application/pdf", "application/pdf"}}, {"text", false}}},
        {"two PDFs and text", {"/a/x.pdf", "/a/y.pdf"}, {item({{types::TEXT, ""}})},
         json{{"files", {"application/pdf", "application/pdf"}}, {"text", true}}},
        {"a picture without files", {}, {item({{types::TIFF, ""}, {types::HTML, ""}})},
         json{{"files", {"image/png"}}, {"text", true}}},
        {"a JPEG without files", {}, {item({{types::JPEG, ""}})}, json{{"files", {"image/jpeg"}}, {"text", false}}},
        {"files on the pasteboard only", {}, {item({{types::FILE_URL, "file:///a/b.mov"}, {types::PNG, ""}})},
         json{{"files", {"video/quicktime"}}, {"text", false}}},
        {"text only", {}, {item({{types::TEXT, "x"}})}, json{{"files", json::array()}, {"text", true}}},
    };
    for (const auto& c : cases) {
        platform::PasteboardContents contents{c.items, 0};
        EXPECT_EQ(native_attachments::drag_kinds(c.paths, contents).to_json(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace wynd::testing
