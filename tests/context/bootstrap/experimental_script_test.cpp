// The remote interface's page script as the desktop builds it, run by Node
// against a fake shell invoke and `location` (experimental_harness.mjs).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "context/page_url.hpp"
#include "interface/skin/remote_window.hpp"

namespace wynd::skin {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(ExperimentalScript, PassesEveryCaseUnderNode) {
    testing::TempDir dir{"wynd-experimental-script"};
    const RuntimeConnection connection{"http://127.0.0.1:4517", std::string(64, 'k')};
    for (auto [name, address] : {std::pair{"cobalt", "https://ud.zoded.app/cobalt/?theme=dark"},
                                 {"other", "https://ud.zoded.app/elsewhere/"},
                                 {"local", "http://localhost:5173/"}}) {
        write(dir.path() / (std::string(name) + ".js"), experimental_script(connection, *context::read_url(address)));
    }
    nlohmann::ordered_json expect = {
        {"cobalt", (dir.path() / "cobalt.js").string()},
        {"other", (dir.path() / "other.js").string()},
        {"local", (dir.path() / "local.js").string()},
        {"origin", "https://ud.zoded.app"},
        {"localOrigin", "http://localhost:5173"},
        {"connection", {{"url", connection.url}, {"token", connection.token}}},
    };
    write(dir.path() / "expect.json", expect.dump());
    const std::string command = "node " + (fs::path(WYND_SOURCE_DIR) / "tests/context/bootstrap/experimental_harness.mjs").string() +
                                " " + (dir.path() / "expect.json").string() + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 7) << output;
    EXPECT_EQ(output.find("\"ok\":false"), std::string::npos) << output;
}

// The deployment-protection pairs: dropped when stale, then the token and
// the cookie switch appended; only deployment addresses, only with a token.
TEST(ExperimentalScript, TheProtectionRewrite) {
    struct Case {
        const char* address;
        std::optional<std::string> token;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"https://ud.zoded.app/cobalt/?theme=dark&x-vercel-protection-bypass=old&x-vercel-set-bypass-cookie=false",
         "T0k en", "https://ud.zoded.app/cobalt/?theme=dark&x-vercel-protection-bypass=T0k+en&x-vercel-set-bypass-cookie=true"},
        {"https://ud-feature-preview.zoded.app/cobalt/", " t ",
         "https://ud-feature-preview.zoded.app/cobalt/?x-vercel-protection-bypass=+t+&x-vercel-set-bypass-cookie=true"},
        {"http://localhost:5173/?x-vercel-protection-bypass=old", "token",
         "http://localhost:5173/?x-vercel-protection-bypass=old"},
        {"https://elsewhere.example/cobalt/", "token", "https://elsewhere.example/cobalt/"},
        {"https://ud.zoded.app/cobalt/?theme=dark", "   ", "https://ud.zoded.app/cobalt/?theme=dark"},
        {"https://ud.zoded.app/cobalt/?theme=dark", "\u3000", "https://ud.zoded.app/cobalt/?theme=dark"},
        {"https://ud.zoded.app/cobalt/?theme=dark", "", "https://ud.zoded.app/cobalt/?theme=dark"},
        {"https://ud.zoded.app/cobalt/?theme=dark", std::nullopt, "https://ud.zoded.app/cobalt/?theme=dark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(bypass_address(*context::read_url(c.address), c.token), c.expected);
    }
    // Without the variable no token is used: none is built in.
    ::unsetenv("WYND_SKIN_BYPASS_SECRET");
    EXPECT_EQ(bypass_token(), std::nullopt);
    ::setenv("WYND_SKIN_BYPASS_SECRET", "secret", 1);
    EXPECT_EQ(bypass_token(), "secret");
    ::unsetenv("WYND_SKIN_BYPASS_SECRET");
}

}  // namespace
}  // namespace wynd::skin
