// Quitting the whole process from the remote interface's page: Wynd starts
// on a saved Zoded UD preference, the stand-in's account grants the remote
// interface, and the desktop switches to it. Another page shown in the same
// window is refused; the active page's `app_quit` ends the process cleanly.

#include <gtest/gtest.h>

#include <wynd/build_settings.hpp>

#include "common/temp_dir.hpp"
#include "integration/support/startup_desktop.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::string REMOTE = "https://" WYND_REMOTE_UI_HOST "/cobalt/";
const std::string ACTIVE_ONLY = "Only the active experimental UI may use this bridge.";

json call(StartupDesktop& desktop, const std::string& url, const std::string& command) {
    return desktop.ask({{"op", "invoke"}, {"window", "main"}, {"url", url}, {"command", command}, {"args", json::object()}});
}

TEST(AppQuitProcess, TheActiveRemotePageQuitsWyndWithStatusZero) {
    TempDir dir("wynd-app-quit");
    const auto bundle = make_entry_bundle(dir.path());
    // The preference a previous run saved: the remote interface, selected.
    const auto config = dir.path() / "config" / WYND_BUNDLE_ID;
    std::filesystem::create_directories(config);
    std::ofstream(config / "experimental-ui.json")
        << json{{"active", true}, {"lanternReset", true}, {"selected", "custom"}, {"url", REMOTE}}.dump();
    std::ofstream(config / "alpha-ui-launch-reset").flush();

    StartupDesktop desktop(dir.path(), bundle, "desktop", {{"WYND_STANDIN_SCENARIO", "alpha-ui"}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    // The switch has finished once the page passes the active-page check.
    json read;
    for (const auto deadline = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        read = call(desktop, REMOTE, "app_read");
        if (read.contains("ok")) break;
    }
    ASSERT_TRUE(read.contains("ok")) << read.dump() << "\n" << desktop.log();

    // The window's grant admits any HTTPS page; only the active one may quit.
    EXPECT_EQ(call(desktop, "https://elsewhere.example/", "app_quit"), json({{"err", ACTIVE_ONLY}}));
    EXPECT_FALSE(desktop.process().wait(200ms)) << "a refused page ended Wynd";

    ASSERT_TRUE(desktop.send({{"op", "invoke"},
                              {"window", "main"},
                              {"url", REMOTE},
                              {"command", "app_quit"},
                              {"args", json::object()}}));
    const auto status = desktop.process().wait(patience);
    ASSERT_TRUE(status) << "still running; log:\n" << desktop.log();
    EXPECT_TRUE(status->exited_with(0)) << *status << "\n" << desktop.log();
    EXPECT_NE(desktop.record().find("emergencyStop"), std::string::npos) << "the runtime was stopped first";
}

}  // namespace
}  // namespace wynd::testing
