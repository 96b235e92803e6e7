// The origin-pattern matcher against the URL Pattern standard's reference
// implementation (urlpattern-polyfill, run by Node), over every scheme, port
// spelling, loopback form and the preview-host label pattern.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>

#include "context/url_pattern.hpp"

namespace wynd::context {
namespace {

namespace fs = std::filesystem;

const fs::path POLYFILL =
    fs::path(WYND_BINARY_DIR) / "node_references/node_modules/urlpattern-polyfill/dist/urlpattern.js";
const fs::path SCRIPT = fs::path(WYND_SOURCE_DIR) / "tests/context/support/urlpattern_reference.mjs";

const std::vector<std::string> PATTERNS = {
    "http://127.0.0.1:*",
    "http://localhost:*",
    R"(http://[\:\:1]:*)",
    "https://*",
    // The pane origins, with fixed test values.
    "https://ud.zoded.test",
    "https://ud-([a-z0-9-]+)-preview.zoded.test",
};

const std::vector<std::string> URLS = {
    // Loopback names and addresses, default and explicit ports.
    "http://127.0.0.1/", "http://127.0.0.1:80/", "http://127.0.0.1:5173/x?y=1#z", "http://127.0.0.1:0/",
    "http://127.0.0.1:65535/", "http://127.0.0.1:65536/", "http://127.1:8080/", "http://0x7f000001/",
    "http://2130706433/", "http://0177.0.0.1/", "http://127.0.0.1.:3000/", "http://127.0.0.2/",
    "http://127.0.0.1.example.com/", "http://localhost/", "http://localhost:5173/chat?x=1#top",
    "http://LOCALHOST:1/", "http://localhost.:3000/", "http://localhost.example.com/",
    "http://%6c%6f%63%61%6c%68%6f%73%74:80/", "http://user:secret@localhost:8080/", "http://[::1]/",
    "http://[::1]:3000/a/b", "http://[0:0:0:0:0:0:0:1]:9/", "http://[::0:1]/", "http://[::ffff:127.0.0.1]/",
    "http://[::2]/", "http://[::1/", "https://localhost/", "https://127.0.0.1/", "https://[::1]/",
    // HTTPS hosts and ports.
    "https://example.com/", "https://example.com:443/", "https://example.com:8443/", "https://EXAMPLE.com/P?q#f",
    "https://user:pw@example.com/", "https://example.com:/", "https://xn--mnchen-3ya.de/",
    "https://a_b.example/", "https://exa mple.com/",
    // Other networks and schemes.
    "http://192.168.1.20:5173/", "http://example.com/", "ws://localhost:5173/", "wss://example.com/",
    "ftp://localhost/", "file:///etc/hosts", "wynd-page://localhost/index.html", "about:blank",
    "data:text/html,hi", "javascript:alert(1)", "", "localhost:5173",
    // Odd spellings web engines normalise.
    "HTTP://localhost:5173/", "http:\\\\localhost\\x", "http:localhost:80/", " http://localhost/ ",
    "http://local\thost/", "https:////example.com/x", "http://127.0.0.1:+80/",
    // The pane hosts.
    "https://ud.zoded.test/", "https://ud.zoded.test/board?id=1", "https://ud.zoded.test:8443/",
    "http://ud.zoded.test/", "https://UD.zoded.test/", "https://ud-abc-123-preview.zoded.test/x",
    "https://ud-a-preview.zoded.test/", "https://ud--preview.zoded.test/", "https://ud---preview.zoded.test/",
    "https://ud-ABC-preview.zoded.test/", "https://ud-a_b-preview.zoded.test/", "https://ud-a.b-preview.zoded.test/",
    "https://ud-x-preview.zoded.test:8443/", "https://evil-ud-x-preview.zoded.test/",
    "https://ud-x-preview.zoded.test.evil.com/", "https://ud-x-preview.zoded.test./",
};

std::string run_capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

TEST(UrlPattern, AgreesWithTheUrlPatternReference) {
    ASSERT_TRUE(fs::exists(POLYFILL)) << POLYFILL << " is missing (the build installs it with npm)";
    nlohmann::ordered_json cases = nlohmann::ordered_json::array();
    for (const auto& pattern : PATTERNS) {
        for (const auto& url : URLS) cases.push_back({{"pattern", pattern}, {"url", url}});
    }
    const fs::path cases_path = fs::temp_directory_path() / ("wynd-urlpattern-" + std::to_string(getpid()) + ".json");
    std::ofstream(cases_path) << cases.dump();
    const std::string output =
        run_capture("node '" + SCRIPT.string() + "' '" + POLYFILL.string() + "' '" + cases_path.string() + "'");
    fs::remove(cases_path);
    const auto answers = nlohmann::ordered_json::parse(output, nullptr, false);
    ASSERT_TRUE(answers.is_array()) << output;
    ASSERT_EQ(answers.size(), cases.size());

    std::size_t matched = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string pattern_text = cases[i]["pattern"];
        const std::string url = cases[i]["url"];
        auto pattern = UrlPattern::compile(pattern_text);
        ASSERT_TRUE(pattern.has_value()) << pattern.error();
        const bool expected = answers[i].get<bool>();
        matched += expected;
        EXPECT_EQ(pattern->matches(url), expected) << pattern_text << " against '" << url << "'";
    }
    EXPECT_GT(matched, 20u);  // the table is not all refusals
}

// Writes `value` to a temporary JSON file, runs `script` on it with Node and
// reads its JSON answer.
nlohmann::ordered_json ask_node(const fs::path& script, const std::vector<std::string>& extra, const nlohmann::ordered_json& value) {
    const fs::path input = fs::temp_directory_path() / ("wynd-node-" + std::to_string(getpid()) + ".json");
    std::ofstream(input) << value.dump();
    std::string command = "node '" + script.string() + "'";
    for (const auto& arg : extra) command += " '" + arg + "'";
    command += " '" + input.string() + "'";
    const std::string output = run_capture(command);
    fs::remove(input);
    return nlohmann::ordered_json::parse(output, nullptr, false);
}

TEST(PageUrl, ReadsHostsAndPortsLikeTheUrlStandard) {
    // Mutations of loopback, IPv4, IPv6 and preview-host URLs (fixed seed),
    // compared with the URL parser web engines use: scheme, host and port
    // must come out the same, and a URL it refuses must be refused here.
    std::mt19937 random(7);
    const std::string alphabet = "htps:/[]:.0123456789abcdefx%@\\?#-:::ffFF..AZ";
    const std::vector<std::string> seeds = {
        "http://[::1]/",      "http://[::ffff:127.0.0.1]:80/", "http://127.0.0.1/", "https://ud-a-preview.zoded.test/",
        "http://0x7f.1/",     "http://[1:2:3:4:5:6:7:8]/",      "http://1.2.3.4:8080/", "https://[0:0:1::]/",
        "http://%41.b/"};
    std::vector<std::string> urls;
    for (int i = 0; i < 4000; ++i) {
        std::string url = seeds[random() % seeds.size()];
        for (int edits = 1 + random() % 4; edits > 0; --edits) {
            const std::size_t at = random() % (url.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: url.insert(url.begin() + at, c); break;
                case 1: if (at < url.size()) url.erase(at, 1); break;
                default: if (at < url.size()) url[at] = c; break;
            }
        }
        urls.push_back(url);
    }
    const auto answers = ask_node(fs::path(WYND_SOURCE_DIR) / "tests/context/support/url_reference.mjs", {}, urls);
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), urls.size());
    std::size_t read = 0;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const auto page = read_page_url(urls[i]);
        nlohmann::ordered_json ours = nullptr;
        if (page) ours = page->scheme + "|" + page->host + "|" + (page->port ? std::to_string(*page->port) : "");
        read += page.has_value();
        EXPECT_EQ(ours, answers[i]) << "'" << urls[i] << "'";
    }
    EXPECT_GT(read, 500u);  // a good share are valid URLs, not all refusals
}

TEST(UrlPattern, WrittenRootPathMatchesAnyPath) {
    // The one default the standard does not apply: a written path "/" is read
    // as "any path", like a missing one.
    auto pattern = UrlPattern::compile("https://ud.zoded.test/");
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(pattern->matches("https://ud.zoded.test/deep/path?q=1#x"));
    EXPECT_TRUE(pattern->matches("https://ud.zoded.test/"));
    EXPECT_FALSE(pattern->matches("https://ud.zoded.test:8443/deep"));
}

TEST(UrlPattern, PathsNeverDecide) {
    // An origin pattern matches any path, including one that starts with two
    // slashes. (The reference package refuses such paths: it re-reads the
    // path as a URL, where "//" starts a host; the standard matches them.)
    auto pattern = UrlPattern::compile("https://*");
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(pattern->matches("https://example.com///"));
    EXPECT_TRUE(pattern->matches("https://example.com//evil.com/x"));
}

TEST(UrlPattern, UnsupportedFormsAreRefusedWhenCompiled) {
    for (std::string_view text : {"https://example.com/only/this", "https://example.com?x=1", "example.com",
                                  "https://([a-z]+).example.com", "https://example.com:abc", "mailto://x",
                                  "http://[::1]:*", "https://", "https://example.com:99999"}) {
        EXPECT_FALSE(UrlPattern::compile(text).has_value()) << text;
    }
    auto explicit_default = UrlPattern::compile("https://example.com:443");
    ASSERT_TRUE(explicit_default.has_value());
    EXPECT_TRUE(explicit_default->matches("https://example.com/"));
    EXPECT_FALSE(explicit_default->matches("https://example.com:444/"));
    auto exact = UrlPattern::compile("http://localhost:5173");
    ASSERT_TRUE(exact.has_value());
    EXPECT_TRUE(exact->matches("http://localhost:5173/a"));
    EXPECT_FALSE(exact->matches("http://localhost/"));
}

}  // namespace
}  // namespace wynd::context
