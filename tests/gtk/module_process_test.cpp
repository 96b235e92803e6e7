// The whole desktop on a display: wynd-desktop finds the GTK module in its
// bundle, opens it, and boots on GTK with it (the module's calls into the
// rest of Wynd bind to the executable's own copy).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(GtkModuleProcess, TheDesktopOnADisplayBootsOnTheModule) {
    WYND_SKIP_WITHOUT_DISPLAY();
    TempDir dir("wynd-gtk-module");
    Environment env = isolated_environment(dir.path());
    env.unset("WYND_PLATFORM")
        .unset("WAYLAND_DISPLAY");
    const fs::path log_path = dir.path() / "desktop.log";
    ChildProcess desktop(desktop_options(dir.path(), std::move(env), log_path));

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (read_file(log_path).find("[wynd:boot] sidecar_ready") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const std::string log = read_file(log_path);
    ASSERT_NE(log.find("[wynd:boot] sidecar_ready"), std::string::npos) << log;
    EXPECT_NE(log.find("[wynd:boot] webviews_spawned"), std::string::npos) << log;
    EXPECT_EQ(log.find("desktop module"), std::string::npos) << log;
    const std::string maps = read_file("/proc/" + std::to_string(desktop.pid()) + "/maps");
    EXPECT_NE(maps.find("Contents/PlugIns/wynd-backend-gtk.so"), std::string::npos);
    EXPECT_NE(maps.find("libwebkit2gtk"), std::string::npos);
}

}  // namespace
}  // namespace wynd::testing
