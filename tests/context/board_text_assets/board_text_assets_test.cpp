// Board text resources: listed keys served from the bundle's board folder,
// everything else (and every listed key whose file cannot be read) from the
// embedded table; the manifest's strict reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_dir.hpp"
#include "context/board_text_assets/board_text_assets.hpp"
#include "context/board_text_assets/configure.hpp"
#include "context/context.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd::board_text_assets {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// An embedded table with a page, a font the web build also embeds, and the
// manifest given.
class Embedded final : public shell::AssetLookup {
public:
    explicit Embedded(std::optional<std::string> manifest) : manifest_(std::move(manifest)) {}
    std::optional<shell::Asset> get(std::string_view key) const override {
        if (key == "/window.html") return shell::Asset{"text/html", "<p>w</p>", {{"content-security-policy", "x"}}};
        if (key == "/assets/Geist-Bold-DX.ttf") return shell::Asset{"font/x-embedded", "embedded font", {}};
        if (key == MANIFEST_KEY && manifest_) return shell::Asset{"application/json", *manifest_, {}};
        return std::nullopt;
    }
    std::vector<std::pair<std::string, shell::Asset>> iter() const override {
        return {{"/window.html", *get("/window.html")}, {"/assets/Geist-Bold-DX.ttf", *get("/assets/Geist-Bold-DX.ttf")}};
    }
    std::vector<std::string> csp_hashes(std::string_view key) const override {
        if (key == "/window.html") return {"'sha256-abc'"};
        return {};
    }

private:
    std::optional<std::string> manifest_;
};

const std::string kManifest = R"({
  "/assets/Geist-Bold-DX.ttf": "assets/Geist-Bold.ttf",
  "/board-fonts/0123/font-files/arabic/sans-serif.normal.400.woff": "faces/font-files/arabic/sans-serif.normal.400.woff",
  "/board-fonts/0123/font-files/LICENSE": "faces/font-files/LICENSE",
  "/assets/shaper-AB.wasm": "assets/shaper.wasm",
  "/assets/missing-XY.wasm": "assets/missing.wasm"
})";

context::Context with_assets(std::optional<std::string> manifest) {
    context::Context context;
    context.assets = std::make_shared<Embedded>(std::move(manifest));
    return context;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(BoardTextManifest, OnlyAnObjectOfStringsFollowedByWhiteSpaceIsRead) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<Manifest> read;  // none: refused
    } cases[] = {
        {"object", R"({"/a":"x","/b":"y"})", Manifest{{"/a", "x"}, {"/b", "y"}}},
        {"empty object", "{}", Manifest{}},
        {"trailing CR LF tab space", "{\"/a\":\"x\"} \r\n\t", Manifest{{"/a", "x"}}},
        {"repeated key: the later counts", R"({"/a":"x","/a":"z"})", Manifest{{"/a", "z"}}},
        {"an array", R"(["/a","x"])", std::nullopt},
        {"a number member", R"({"/a":"x","/b":5})", std::nullopt},
        {"a null member", R"({"/a":null})", std::nullopt},
        {"trailing text", R"({"/a":"x"} x)", std::nullopt},
        {"trailing form feed", "{\"/a\":\"x\"}\f", std::nullopt},
        {"a second value", R"({"/a":"x"}{})", std::nullopt},
        {"not JSON", "font files", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = with_assets(c.text);
        const auto* before = context.assets.get();
        auto configured = try_configure(context);
        if (!c.read) {
            ASSERT_FALSE(configured);
            EXPECT_TRUE(configured.error().starts_with("Invalid bundled Board text manifest: ")) << configured.error();
            EXPECT_GT(configured.error().size(), std::string_view("Invalid bundled Board text manifest: ").size());
            EXPECT_EQ(context.assets.get(), before) << "the context is left as it was";
            continue;
        }
        ASSERT_TRUE(configured) << configured.error();
        auto* wrapped = dynamic_cast<BoardTextAssets*>(context.assets.get());
        ASSERT_NE(wrapped, nullptr);
        EXPECT_EQ(wrapped->manifest(), *c.read);
    }
}

TEST(BoardTextAssets, ListedKeysComeFromTheBoardFolderWhileTheirFilesAreReadable) {
    testing::TempDir dir{"wynd-board-text"};
    const auto board = dir.path() / "Resources" / "runtime" / "board-text";
    write(board / "assets" / "Geist-Bold.ttf", std::string("disk font\0\x01", 11));
    write(board / "faces" / "font-files" / "arabic" / "sans-serif.normal.400.woff", "woff bytes");
    write(board / "faces" / "font-files" / "LICENSE", "license text");
    write(board / "assets" / "shaper.wasm", std::string("\0asm", 4));

    auto without = with_assets(std::nullopt);
    const auto* embedded = without.assets.get();
    ASSERT_TRUE(try_configure(without));
    EXPECT_EQ(without.assets.get(), embedded) << "no manifest: the embedded table as it was";

    auto context = with_assets(kManifest);
    ASSERT_TRUE(try_configure(context));
    auto& assets = dynamic_cast<BoardTextAssets&>(*context.assets);

    // Before the folder is set every key is the embedded table's.
    EXPECT_EQ(assets.get("/assets/Geist-Bold-DX.ttf")->bytes, "embedded font");
    EXPECT_FALSE(assets.get("/assets/shaper-AB.wasm"));
    EXPECT_FALSE(assets.read("assets/shaper.wasm"));

    ASSERT_TRUE(assets.set_board_folder(board));
    EXPECT_FALSE(assets.set_board_folder(dir.path())) << "the folder is set once";

    struct Case {
        std::string key;
        std::optional<std::string> bytes;  // none: no asset
        std::string type;
    } cases[] = {
        {"/assets/Geist-Bold-DX.ttf", std::string("disk font\0\x01", 11), "font/x-embedded"},
        {"/board-fonts/0123/font-files/arabic/sans-serif.normal.400.woff", "woff bytes", "font/woff"},
        {"/board-fonts/0123/font-files/LICENSE", "license text", "text/plain"},
        {"/assets/shaper-AB.wasm", std::string("\0asm", 4), "application/wasm"},
        {"/assets/missing-XY.wasm", std::nullopt, ""},
        {"/window.html", "<p>w</p>", "text/html"},
        {"/board-fonts/0123/font-files/arabic/SANS-SERIF.normal.400.woff", std::nullopt, ""},
        {"board-fonts/0123/font-files/LICENSE", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto served = assets.get(c.key);
        ASSERT_EQ(served.has_value(), c.bytes.has_value());
        if (!served) continue;
        EXPECT_EQ(served->bytes, *c.bytes);
        EXPECT_EQ(served->mime_type, c.type);
    }
    EXPECT_EQ(assets.get("/window.html")->headers.size(), 1u) << "embedded assets keep their headers";
    EXPECT_EQ(assets.csp_hashes("/window.html"), std::vector<std::string>{"'sha256-abc'"});
    EXPECT_EQ(assets.csp_hashes("/assets/Geist-Bold-DX.ttf"), std::vector<std::string>{});

    // `iter`: the embedded entries, then the readable listed files by key.
    Entries listed;
    for (auto& [key, asset] : assets.iter()) listed.emplace_back(key, asset.bytes);
    EXPECT_EQ(listed, (Entries{{"/window.html", "<p>w</p>"},
                               {"/assets/Geist-Bold-DX.ttf", "embedded font"},
                               {"/assets/Geist-Bold-DX.ttf", std::string("disk font\0\x01", 11)},
                               {"/assets/shaper-AB.wasm", std::string("\0asm", 4)},
                               {"/board-fonts/0123/font-files/LICENSE", "license text"},
                               {"/board-fonts/0123/font-files/arabic/sans-serif.normal.400.woff", "woff bytes"}}));

    // Files are read anew: replaced, then deleted.
    write(board / "assets" / "Geist-Bold.ttf", "new font");
    EXPECT_EQ(assets.get("/assets/Geist-Bold-DX.ttf")->bytes, "new font");
    std::filesystem::remove(board / "assets" / "Geist-Bold.ttf");
    EXPECT_EQ(assets.get("/assets/Geist-Bold-DX.ttf")->bytes, "embedded font");
    std::filesystem::remove(board / "assets" / "shaper.wasm");
    EXPECT_FALSE(assets.get("/assets/shaper-AB.wasm")) << "no embedded copy, no readable file: no asset";
}

class BoardTextPages : public testing::AppFixture {};

TEST_F(BoardTextPages, AnOwnPageFetchesAListedKeyFromDiskThroughThePageScheme) {
    testing::TempDir dir{"wynd-board-text"};
    const auto board = dir.path() / "board-text";
    write(board / "faces" / "font-files" / "LICENSE", "license text");
    write(board / "assets" / "shaper.wasm", std::string("\0asm\x01", 5));
    auto context = with_assets(kManifest);
    ASSERT_TRUE(try_configure(context));
    auto assets = std::dynamic_pointer_cast<BoardTextAssets>(context.assets);
    ASSERT_TRUE(assets->set_board_folder(board));

    shell::Builder builder;
    builder.assets(context.assets);
    start(std::move(builder));
    // The test program has no bundle around it: setup finds no resources
    // folder and the folder set before stays.
    assets->setup(handle());
    open_window();

    auto wasm = desktop->fetch("window", "wynd-page://localhost/assets/shaper-AB.wasm");
    ASSERT_TRUE(wasm) << wasm.error();
    EXPECT_EQ(wasm->status, 200);
    EXPECT_EQ(shell::to_string(wasm->body), std::string("\0asm\x01", 5));
    EXPECT_EQ(wasm->headers.at("content-type"), "application/wasm");
    write(board / "assets" / "shaper.wasm", "replaced");
    EXPECT_EQ(shell::to_string(desktop->fetch("window", "wynd-page://localhost/assets/shaper-AB.wasm")->body), "replaced");
    auto page = desktop->fetch("window", "wynd-page://localhost/window.html");
    EXPECT_EQ(page->headers.at("content-security-policy"), "x");
    EXPECT_EQ(desktop->fetch("window", "wynd-page://localhost/assets/missing-XY.wasm")->status, 404);
}

}  // namespace
}  // namespace wynd::board_text_assets
