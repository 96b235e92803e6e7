// The page-side notification bridge, the very text the remote page receives,
// run by Node against a fake shell (page_bridge_harness.mjs).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "context/bootstrap/pieces.hpp"

namespace {

TEST(NotificationPageBridge, PassesEveryCaseUnderNode) {
    wynd::testing::TempDir dir;
    const auto script = dir.path() / "notifications.js";
    std::ofstream(script, std::ios::binary) << wynd::bootstrap::piece("notifications");
    std::string command = std::string("node ") + WYND_SOURCE_DIR + "/tests/permissions/notifications/page_bridge_harness.mjs " +
                          script.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    int status = pclose(pipe);
    int cases = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.contains("case")) {
            ADD_FAILURE() << "node said: " << line;
            continue;
        }
        ++cases;
        EXPECT_TRUE(record["ok"].get<bool>()) << record["case"] << ": " << record["detail"].get<std::string>();
    }
    EXPECT_GT(cases, 0) << output;
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
