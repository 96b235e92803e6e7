// Outside links: the opener hands them to the running application's desktop;
// the headless desktop records them instead of launching anything.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/headless/headless.hpp"
#include "opener/opener.hpp"
#include "shell/app.hpp"

namespace wynd {
namespace {

TEST(Opener, GoesToTheDesktopOfTheLivingApplication) {
    auto before = opener::open_url("https://example.com/none");
    ASSERT_FALSE(before) << "an application of another test is still alive";
    EXPECT_EQ(before.error(), "Wynd cannot open outside links on this desktop.");

    {
        auto built = shell::Builder().build(std::make_unique<headless::HeadlessDesktop>());
        ASSERT_TRUE(built) << built.error();
        shell::App application(std::move(*built));
        auto& desktop = dynamic_cast<headless::HeadlessDesktop&>(application.handle().backend());

        EXPECT_EQ(opener::open_url("https://wynd.example/download"), true);
        std::thread other([] { EXPECT_EQ(opener::open_url("file:///home/user/Projects%20A"), true); });
        other.join();
        EXPECT_EQ(desktop.opened_external(),
                  (std::vector<std::string>{"https://wynd.example/download", "file:///home/user/Projects%20A"}));
        EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"opened_external"})"),
                  R"({"ok":["https://wynd.example/download","file:///home/user/Projects%20A"]})");
    }

    // With the application gone, nothing is handed to its desktop any more.
    auto after = opener::open_url("https://example.com/late");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "Wynd cannot open outside links on this desktop.");
}

}  // namespace
}  // namespace wynd
