// The links of typed pasteboard items against Node's own `URL`: a link is
// kept exactly when Node reads it as an http or https URL, and then as
// Node's `href` writes it; its origin is Node's `origin`.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "context/page_url.hpp"
#include "exchange/files/pasteboard_items.hpp"

namespace {

using nlohmann::json;

const std::vector<std::string> kLinks = {
    "HTTPS://Example.COM/A", "HtTp://h/x", "http://127.0.0.1:8080", "http://[::1]:5173", "http://localhost:80",
    "https://h/a\tb\nc", "\thttps://h/ \n", "https://h\\a\\..\\b", "http:\\\\h\\p", "http:h/p", "https:/h",
    "http://münchen.DE/straße", "http://%C3%BC.de/", "http://faß.de/", "http://ＥＸＡＭＰＬＥ。com/",
    "http://💩.la/?q=ü#ü", "http://a\u200Db.com/", "http://xn--a.com/", "http://XN--MNCHEN-3YA.de/",
    "http://%FF.de/", "http://-a-.com/", "http://a..b/",
    "ftp://h/x", "mailto:a@b.c", "example.com/x", "//h/x", "javascript:alert(1)", "file:///tmp/x", "ws://h/",
    "https://user:pa ss@h:443/p?a='b'#c", "",
};

std::string node_report(const wynd::testing::TempDir& dir) {
    const auto inputs = dir / "links.json";
    std::ofstream(inputs) << json(kLinks).dump();
    const auto script = dir / "read.mjs";
    std::ofstream(script) << R"(
import { readFileSync } from 'node:fs';
const links = JSON.parse(readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(links.map((text) => {
  try { const u = new URL(text); return { href: u.href, origin: u.origin, protocol: u.protocol }; }
  catch { return null; }
})));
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

TEST(WebLinks, AreKeptAsNodeWritesThemAndOnlyForHttpAndHttps) {
    wynd::testing::TempDir dir("wynd-links");
    const json node = json::parse(node_report(dir), nullptr, false);
    ASSERT_TRUE(node.is_array()) << "Node gave no report";
    ASSERT_EQ(node.size(), kLinks.size());
    for (std::size_t i = 0; i < kLinks.size(); ++i) {
        SCOPED_TRACE(kLinks[i]);
        wynd::files::TransferWriteItem item;
        item.url = kLinks[i];
        auto prepared = wynd::files::pasteboard_items({item});
        const bool web = node[i].is_object() &&
                         (node[i]["protocol"] == "http:" || node[i]["protocol"] == "https:");
        if (!web) {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error(), "Wynd copies only web links.");
        } else {
            ASSERT_TRUE(prepared) << prepared.error();
            EXPECT_EQ((*prepared)[0].url, node[i]["href"].get<std::string>());
        }
        if (node[i].is_object()) {
            auto url = wynd::context::read_url(kLinks[i]);
            ASSERT_TRUE(url);
            EXPECT_EQ(url->origin(), node[i]["origin"].get<std::string>());
        }
    }
}

}  // namespace
