// Lantern's page bridges under Node: each member's command and argument
// object, the defaults, and how failures reach the page
// (lantern_harness.mjs).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "context/bootstrap/pieces.hpp"
#include "interface/wynd_window/lantern.hpp"

namespace {

TEST(LanternBootstrap, AppendsTheBridgesInOrder) {
    const std::string script = wynd::lantern_bootstrap("/*shared*/");
    std::size_t at = 0;
    for (const char* piece : {"lantern_annotation", "lantern_store", "lantern_menu", "lantern_menu_bar", "lantern_window"}) {
        const auto found = script.find(wynd::bootstrap::piece(piece), at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
    EXPECT_TRUE(script.starts_with("/*shared*/"));
}

TEST(LanternBootstrap, EveryBridgeMemberPassesUnderNode) {
    wynd::testing::TempDir dir("wynd-lantern");
    const auto path = dir / "lantern.js";
    std::ofstream(path) << wynd::lantern_bootstrap(wynd::bootstrap::piece("invoke"));
    const std::string command = "node " + (std::filesystem::path(WYND_SOURCE_DIR) / "tests/context/bootstrap/lantern_harness.mjs").string() +
                                " " + path.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    const int status = pclose(pipe);
    int cases = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.contains("case")) {
            ADD_FAILURE() << "node said: " << line;
            continue;
        }
        ++cases;
        EXPECT_TRUE(record["ok"].get<bool>()) << record["case"].get<std::string>() << ": "
                                             << record["detail"].get<std::string>();
    }
    EXPECT_GT(cases, 0) << output;
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
