// The embedded asset table against the files of web/ on disk.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/child_process.hpp"
#include "common/temp_dir.hpp"
#include "context/assets/asset.hpp"

namespace {

namespace fs = std::filesystem;
using wynd::assets::Asset;

const fs::path kWeb = fs::path(WYND_SOURCE_DIR) / "web";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under web/ as "/relative/path" (hidden files are not shipped).
std::set<std::string> web_files() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(kWeb)) {
        if (!e.is_regular_file() || e.path().filename().string().starts_with(".")) continue;
        out.insert("/" + fs::relative(e.path(), kWeb).generic_string());
    }
    return out;
}

TEST(AssetTable, ServesTheFivePagesByteIdenticalToWeb) {
    for (const char* page : {"/index.html", "/window.html", "/overlay.html", "/recovery.html", "/blank.html"}) {
        SCOPED_TRACE(page);
        const Asset* asset = wynd::assets::find(page);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->path, page);
        EXPECT_EQ(asset->mime_type, "text/html");
        auto content = asset->decompress();
        ASSERT_TRUE(content) << content.error();
        EXPECT_EQ(*content, read_file(kWeb / std::string(page).substr(1)));
    }
}

TEST(AssetTable, HoldsExactlyTheFilesOfWebEachIdenticalAndCompressed) {
    std::set<std::string> in_table;
    for (const Asset& asset : wynd::assets::all()) {
        SCOPED_TRACE(std::string(asset.path));
        in_table.insert(std::string(asset.path));
        auto content = asset.decompress();
        ASSERT_TRUE(content) << content.error();
        EXPECT_EQ(*content, read_file(kWeb / std::string(asset.path).substr(1)));
        EXPECT_EQ(asset.size, content->size());
        EXPECT_NE(asset.compressed, *content) << "stored without compression";
    }
    EXPECT_EQ(in_table, web_files());
}

TEST(AssetTable, RefusesPathsThatAreNotExactlyAnAsset) {
    for (const char* path : {"", "/", "/missing.html", "window.html", "/window", "/Window.html",
                             "/window.html?x=1", "/window.html#top", "//window.html", "/window.html/",
                             "/./window.html", "/assets/../window.html", "/../web/window.html",
                             "/window.html ", "/assets", "/assets/"}) {
        EXPECT_EQ(wynd::assets::find(path), nullptr) << '"' << path << '"';
    }
    // A path with a NUL inside must not match the shorter name before it.
    EXPECT_EQ(wynd::assets::find(std::string_view("/window.html\0.js", 16)), nullptr);
}

TEST(AssetTable, GivesTheMimeTypeOfEachKindOfFile) {
    for (const Asset& asset : wynd::assets::all()) {
        SCOPED_TRACE(std::string(asset.path));
        auto ext = fs::path(std::string(asset.path)).extension().string();
        const std::map<std::string, std::string_view> expected = {
            {".js", "text/javascript"}, {".css", "text/css"}, {".html", "text/html"}};
        if (auto it = expected.find(ext); it != expected.end()) {
            EXPECT_EQ(asset.mime_type, it->second);
        }
    }
}

TEST(AssetTable, DamagedEntryFailsToDecompressInsteadOfServingACutPage) {
    const Asset* page = wynd::assets::find("/window.html");
    ASSERT_NE(page, nullptr);

    Asset truncated = *page;
    truncated.compressed = page->compressed.substr(0, page->compressed.size() / 2);
    EXPECT_FALSE(truncated.decompress());

    Asset too_long = *page;
    too_long.size = page->size + 1;
    EXPECT_FALSE(too_long.decompress());

    Asset too_short = *page;
    too_short.size = page->size - 1;
    auto r = too_short.decompress();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("/window.html"), std::string::npos) << r.error();
}

// The pages run under a policy without 'unsafe-inline' for scripts: every
// script is an external file of the table, and every local script and style
// sheet a page names is in the table.
TEST(AssetTable, PagesUseOnlyExternalScriptsThatTheTableHolds) {
    const std::regex reference(R"re((?:src|href)\s*=\s*"(/[^"]*)")re");
    for (const Asset& asset : wynd::assets::all()) {
        if (asset.mime_type != "text/html") continue;
        SCOPED_TRACE(std::string(asset.path));
        EXPECT_TRUE(asset.script_hashes.empty()) << "a page carries an inline script";
        auto html = asset.decompress();
        ASSERT_TRUE(html);
        for (std::sregex_iterator it(html->begin(), html->end(), reference), end; it != end; ++it) {
            EXPECT_NE(wynd::assets::find((*it)[1].str()), nullptr) << "missing " << (*it)[1];
        }
    }
    EXPECT_TRUE(wynd::assets::shared_script_hashes().empty());
}

TEST(AssetTable, IsSortedWithoutRepeatedPaths) {
    auto table = wynd::assets::all();
    EXPECT_TRUE(std::ranges::is_sorted(table, std::ranges::less{}, &Asset::path));
    EXPECT_EQ(std::ranges::adjacent_find(table, {}, &Asset::path), table.end());
}

}  // namespace

// The generator's content-security sources, checked on a page of its own:
// inline scripts are hashed in document order, external ones are not.
namespace {

TEST(AssetGenerator, HashesEachInlineScriptOfAPage) {
    wynd::testing::TempDir dir("wynd-embed");
    fs::create_directories(dir / "web");
    {
        std::ofstream page(dir / "web/index.html", std::ios::binary);
        page << "<html><head><script>alert(1)</script><SCRIPT src=\"/x.js\" defer></SCRIPT>"
                "<script defer src='/y.js'></script></head><body><scripts>not a script</scripts>"
                "<script type=\"module\">\nlet a=2;\n</script></body></html>";
    }
    const fs::path out = dir / "table.cpp";
    wynd::testing::ChildProcess::Options options;
    options.argv = {(fs::path(WYND_BINARY_DIR) / "wynd_embed_assets").string(), (dir / "web").string(),
                    out.string(), (dir / "web/index.html").string()};
    wynd::testing::ChildProcess tool(std::move(options));
    auto ended = tool.wait();
    ASSERT_TRUE(ended && ended->exited_with(0));
    std::string source = read_file(out);
    // sha256 of "alert(1)" and of "\nlet a=2;\n", in Base64.
    auto first = source.find("'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
    auto second = source.find("'sha256-9bnHsyv5qkNFvtiCETYllFqH4rpkaWu6Bto/hDVV5YM='");
    ASSERT_NE(first, std::string::npos) << source;
    ASSERT_NE(second, std::string::npos) << source;
    EXPECT_LT(first, second);
    EXPECT_EQ(source.find("'sha256-", second + 1), std::string::npos) << "an external script was hashed";
}

TEST(AssetGenerator, RefusesAFileOutsideTheWebFolder) {
    wynd::testing::TempDir dir("wynd-embed");
    fs::create_directories(dir / "web");
    std::ofstream(dir / "outside.txt") << "x";
    wynd::testing::ChildProcess::Options options;
    options.argv = {(fs::path(WYND_BINARY_DIR) / "wynd_embed_assets").string(), (dir / "web").string(),
                    (dir / "table.cpp").string(), (dir / "outside.txt").string()};
    options.stderr_file = dir / "stderr.log";
    wynd::testing::ChildProcess tool(std::move(options));
    auto ended = tool.wait();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->exited_with(0));
    EXPECT_FALSE(fs::exists(dir / "table.cpp"));
}

}  // namespace
