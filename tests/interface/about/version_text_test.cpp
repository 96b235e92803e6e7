// The About window's version texts and the placement of its centred rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/about/version_text.hpp"

namespace wynd::about {
namespace {

TEST(VersionText, LineAndInfoPerVersionAndChannel) {
    struct Case {
        std::string version, channel, line, info;
    };
    const std::vector<Case> cases = {
        {"0.1.3-nightly.45", "nightly", "Version 0.1.3 (Nightly)", "Wynd 0.1.3 (Nightly, build 45)"},
        {"0.1.4", "stable", "Version 0.1.4", "Wynd 0.1.4"},
        {"0.2.0-beta", "beta", "Version 0.2.0 (Beta)", "Wynd 0.2.0 (Beta)"},
        {"0.2.0-rc.1.2", "stable", "Version 0.2.0", "Wynd 0.2.0 (build 1.2)"},
        {"0.3.0", "beta", "Version 0.3.0 (Beta)", "Wynd 0.3.0 (Beta)"},
        {"0.3.0-rc.", "stable", "Version 0.3.0", "Wynd 0.3.0"},
        {"0.3.0-rc", "dev", "Version 0.3.0 (Development)", "Wynd 0.3.0 (Development)"},
        {"1.2.3-nightly.7+abc", "other", "Version 1.2.3", "Wynd 1.2.3 (build 7)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_line(c.version, c.channel), c.line) << c.version;
        EXPECT_EQ(version_info(c.version, c.channel), c.info) << c.version;
    }
}

TEST(VersionText, RowsRoundHalvesAwayFromZero) {
    EXPECT_EQ(centred_x(131), 75);     // 74.5
    EXPECT_EQ(centred_x(130.2), 75);   // 74.9
    EXPECT_EQ(centred_x(281), -1);     // -0.5
    EXPECT_EQ(link_row_x(37, 120), 54);   // 53.5
    EXPECT_EQ(link_row_x(37.4, 120), 53); // 53.3
    EXPECT_EQ(link_row_x(300, 1), -19);   // -18.5
}

}  // namespace
}  // namespace wynd::about
