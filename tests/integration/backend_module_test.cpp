// The GTK desktop lives in a module of the bundle (Contents/PlugIns) that the
// desktop opens only when it runs on GTK: a headless run never maps GTK or
// WebKit, and a module that cannot be opened is named with the loader's
// reason, failing the start when GTK was asked for and giving way to the
// headless desktop when it was only guessed from a display.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kModule = bundle_dir() / "Contents/PlugIns/wynd-backend-gtk.so";

// The build's wynd-desktop in a bundle of its own, without the PlugIns folder.
fs::path bundle_without_modules(const fs::path& dir) {
    const auto bundle = dir / "Wynd.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::error_code error;
    fs::create_hard_link(bundle_executable(), bundle / "Contents/MacOS/wynd-desktop", error);
    if (error) fs::copy_file(bundle_executable(), bundle / "Contents/MacOS/wynd-desktop");
    fs::create_symlink(bundle_node(), bundle / "Contents/MacOS/wynd-node");
    fs::create_directory_symlink(bundle_dir() / "Contents/Resources", bundle / "Contents/Resources");
    fs::copy_file(bundle_dir() / "Contents/Info.plist", bundle / "Contents/Info.plist");
    return bundle;
}

class BackendModule : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kModule)) GTEST_SKIP() << "this build has no GTK desktop module";
        fresh();
    }

    // A new folder for the next desktop (its own home, lock and log).
    void fresh() {
        desktop_.reset();
        dir_.emplace("wynd-module");
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
            fs::create_directories(dir() / sub);
        fs::permissions(dir() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    const fs::path& dir() const { return dir_->path(); }

    // Starts `executable` with its own folders; `platform` and `display`
    // are set when given, unset otherwise.
    void start(const fs::path& executable, std::optional<std::string> platform, std::optional<std::string> display) {
        Environment env = Environment::current();
        env.set("HOME", (dir() / "home").string())
            .set("XDG_CONFIG_HOME", (dir() / "config").string())
            .set("XDG_DATA_HOME", (dir() / "data").string())
            .set("XDG_CACHE_HOME", (dir() / "cache").string())
            .set("XDG_STATE_HOME", (dir() / "state").string())
            .set("XDG_RUNTIME_DIR", (dir() / "runtime").string())
            .unset("WYND_PLATFORM")
            .unset("DISPLAY")
            .unset("WAYLAND_DISPLAY");
        if (platform) env.set("WYND_PLATFORM", *platform);
        if (display) env.set("DISPLAY", *display);
        ChildProcess::Options options;
        options.argv = {executable.string()};
        options.env = std::move(env);
        options.cwd = dir() / "home";
        options.stderr_file = log_path();
        desktop_.emplace(std::move(options));
    }

    fs::path log_path() const { return dir() / "desktop.log"; }
    std::string log() const { return read_file(log_path()); }

    bool log_has(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The files the running desktop has mapped.
    std::string maps() const { return read_file("/proc/" + std::to_string(desktop_->pid()) + "/maps"); }

    std::optional<TempDir> dir_;
    std::optional<ChildProcess> desktop_;
};

TEST_F(BackendModule, AHeadlessRunNeverMapsGtkOrWebKit) {
    struct Case {
        const char* name;
        std::optional<std::string> platform;
        std::optional<std::string> display;
    } cases[] = {
        {"no display", std::nullopt, std::nullopt},
        {"headless asked for beside a display", "headless", ":97"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        start(bundle_executable(), c.platform, c.display);
        ASSERT_TRUE(log_has("[wynd:boot] sidecar_ready")) << log();
        const std::string mapped = maps();
        EXPECT_EQ(mapped.find("wynd-backend-gtk"), std::string::npos);
        EXPECT_EQ(mapped.find("libgtk-3"), std::string::npos);
        EXPECT_EQ(mapped.find("libwebkit2gtk"), std::string::npos);
        EXPECT_EQ(log().find("desktop module"), std::string::npos) << log();
    }
}

TEST_F(BackendModule, AMissingModuleFailsWhenAskedForAndGivesWayWhenGuessed) {
    TempDir scratch("wynd-module-bundle");
    const fs::path bundle = bundle_without_modules(scratch.path());
    const std::string sentence = "The gtk desktop module " + (bundle / "Contents/PlugIns/wynd-backend-gtk.so").string() +
                                 " could not be loaded: ";

    start(bundle / "Contents/MacOS/wynd-desktop", "gtk", ":97");
    auto ended = desktop_->wait(30s);
    ASSERT_TRUE(ended) << log();
    EXPECT_TRUE(ended->exited_with(101)) << *ended << "\n" << log();
    EXPECT_NE(log().find("Could not start Wynd: " + sentence), std::string::npos) << log();
    EXPECT_NE(log().find("No such file or directory."), std::string::npos) << log();  // the loader's reason
    fresh();
    start(bundle / "Contents/MacOS/wynd-desktop", std::nullopt, ":97");
    ASSERT_TRUE(log_has("[wynd:boot] sidecar_ready")) << log();
    const std::string text = log();
    const auto at = text.find(sentence);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(". Wynd runs on the headless desktop instead.")) << line;
    EXPECT_EQ(maps().find("libgtk-3"), std::string::npos);
}

}  // namespace
}  // namespace wynd::testing
