// The URL reader against Node's own `URL`: every input of the table is read
// by both, and href, origin, credentials and query must agree (or both must
// refuse the input).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "context/page_url.hpp"

namespace {

using nlohmann::json;

const std::vector<std::string> kInputs = {
    // Ports: default dropped, leading zeros, out of range, empty.
    "https://ud.zoded.app:443/cobalt/", "https://ud.zoded.app:0443/x", "http://localhost:5173/", "http://a:80",
    "http://a:65536/", "http://a:/p", "ws://h:80/", "wss://h:444/", "ftp://h:21/", "https://h:08080/",
    // IP spellings.
    "http://127.1/", "http://0x7f.0.0.1/", "http://017700000001/", "http://[0:0::1]/", "http://[::ffff:1.2.3.4]/",
    "http://256.1.1.1/", "http://[1:2:3]/", "http://1.2.3.4.5/", "http://[::1]:8080/cobalt/",
    // Case.
    "HTTPS://UD.Zoded.APP/Cobalt/", "Wynd-Page://LocalHost/index.html", "MAILTO:Someone@Example.com",
    // User info.
    "https://user:pass@h/", "https://:pass@h/", "https://user@h/", "https://us er:p@ss@h/", "http://@h/",
    "http://user@/", "foo://user@/x", "https://a:b:c@h/",
    // Dot segments and paths.
    "https://h/a/../b", "https://h/a/./b/", "https://h/a/%2e%2E/b", "https://h/..", "https://h/a/..",
    "https://h/a\\b\\..\\c", "https://h", "https://h/sp ace/\"q\"/{x}^`", "foo://h/a/../b", "foo:/a/./b",
    "foo:/..//x",
    // Queries and fragments.
    "https://h/p?a=1&b='x' <y>#f g`", "foo://h/p?a='x'#\"f\"", "https://h/?", "https://h/#",
    // Custom schemes and opaque paths.
    "wynd-page://localhost/window.html", "wynd-file://localhost/x%20y", "mailto:a@b.c", "javascript:alert(1)",
    "data:text/plain,hi there", "blob:https://h/uuid", "about:blank", "shortcuts://run-shortcut?name=x",
    "file:///tmp/a b", "file://localhost/etc/x", "file://host/share", "foo://", "foo://[::1]:99/", "foo://h:99/",
    "foo://H%41/", "foo://a b/",
    // International names.
    "http://münchen.DE/", "https://%C3%BC.de:443/", "http://faß.de/", "http://xn--a.com/", "http://💩.la/",
    "wss://Ｅx.com/",
    // Trimming and removed characters.
    "  https://h/x  ", "https://h/a\tb\nc", "\x01https://h/",
    // Not URLs.
    "", "h/x", "1https://h/", "https://", "https:///", "http://[::1", "http://h:x/", "http://a b/", "//h/x",
};

std::string node_report(const wynd::testing::TempDir& dir) {
    const auto inputs = dir / "inputs.json";
    std::ofstream(inputs) << json(kInputs).dump();
    const auto script = dir / "read.mjs";
    std::ofstream(script) << R"(
import { readFileSync } from 'node:fs';
const inputs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = inputs.map((text) => {
  try {
    const u = new URL(text);
    return { href: u.href, origin: u.origin, username: u.username, password: u.password,
             host: u.host, search: u.search, hash: u.hash };
  } catch { return null; }
});
process.stdout.write(JSON.stringify(out));
)";
    std::string command = "node " + script.string() + " " + inputs.string();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    pclose(pipe);
    return output;
}

}  // namespace

TEST(UrlReader, AgreesWithNodesUrl) {
    wynd::testing::TempDir dir("wynd-url");
    const json expected = json::parse(node_report(dir), nullptr, false);
    ASSERT_TRUE(expected.is_array()) << "Node gave no report";
    ASSERT_EQ(expected.size(), kInputs.size());
    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        const auto url = wynd::context::read_url(kInputs[i]);
        const json& node = expected[i];
        SCOPED_TRACE(kInputs[i]);
        if (node.is_null()) {
            EXPECT_FALSE(url.has_value()) << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), node["href"].get<std::string>());
        EXPECT_EQ(url->origin(), node["origin"].get<std::string>());
        EXPECT_EQ(url->username, node["username"].get<std::string>());
        EXPECT_EQ(url->password, node["password"].get<std::string>());
        const std::string search = url->query && !url->query->empty() ? "?" + *url->query : "";
        EXPECT_EQ(search, node["search"].get<std::string>());
    }
}

TEST(UrlReader, PageUrlIsTheOriginPartOfTheSpecialSchemes) {
    const auto page = wynd::context::read_page_url("HTTP://LocalHost:0080/a?b#c");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->scheme, "http");
    EXPECT_EQ(page->host, "localhost");
    EXPECT_FALSE(page->port);
    EXPECT_FALSE(wynd::context::read_page_url("file:///tmp/x"));
    EXPECT_FALSE(wynd::context::read_page_url("wynd-page://localhost/"));
}

TEST(FormPairs, DecodeAndWriteLikeUrlSearchParams) {
    const auto pairs = wynd::context::read_form_pairs("a=1&&b=x+y%21&c&=e&theme=%7E");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", "x y!"}, {"c", ""}, {"", "e"}, {"theme", "~"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(wynd::context::write_form_pairs(pairs), "a=1&b=x+y%21&c=&=e&theme=%7E");
}
