// The privacy permissions and the application's activity on the real Linux
// desktop under Xvfb: what X11 allows, a settings link nothing opens, and
// activity from the own toplevels' focus.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <wynd/build_settings.hpp>

#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "permissions/accessibility/accessibility.hpp"
#include "permissions/automation/automation.hpp"
#include "permissions/permission_telemetry/main_bundle.hpp"
#include "permissions/screen_recording/screen_recording.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

class GtkPermissions : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        // No handler registered for the settings scheme in these folders.
        dir_.emplace("wynd-privacy");
        fs::create_directories(dir_->path() / "data");
        fs::create_directories(dir_->path() / "config");
        ::setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_->path() / "config").c_str(), 1);
        permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{"/opt/Wynd.app", WYND_BUNDLE_ID});
    }
    void TearDown() override {
        permission_telemetry::set_main_bundle(std::nullopt);
        dir_.reset();
    }
    std::optional<TempDir> dir_;
};

TEST_F(GtkPermissions, LinuxAllowsCaptureAndInputAndRunsNoTargetOrTool) {
    if (fs::exists(screen_recording::tccutil())) GTEST_SKIP() << "this machine has the privacy database tool";
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        const shell::AppHandle handle = running.handle();
        auto read = screen_recording::operate(handle, "read");
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)["permission"], "granted");
        EXPECT_EQ((*read)["app"]["bundleId"], WYND_BUNDLE_ID);
        auto requested = screen_recording::operate(handle, "request");
        ASSERT_TRUE(requested) << requested.error().message;
        EXPECT_EQ((*requested)["permission"], "granted");
        EXPECT_TRUE(screen_recording::request_access(handle, "capture"));

        auto disabled = screen_recording::operate(handle, "disable");
        ASSERT_FALSE(disabled);
        EXPECT_EQ(disabled.error().to_json().dump(),
                  R"({"kind":"repair","message":"Screen Recording repair could not start."})");

        auto trusted = accessibility::operate(handle, "request");
        ASSERT_TRUE(trusted);
        EXPECT_EQ(trusted->dump(), R"({"permission":"granted"})");
        EXPECT_FALSE(accessibility::system_settings_frontmost(handle));

        auto target = automation::operate(handle, "request", "photoshop");
        ASSERT_TRUE(target);
        EXPECT_EQ(target->dump(),
                  R"({"target":"photoshop","bundleId":"com.adobe.Photoshop","permission":"unknown","running":false})");

        // Nothing on Linux opens the System Settings link.
        auto settings = screen_recording::operate(handle, "openSettings");
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error().to_json().dump(),
                  R"({"kind":"settings","message":"System Settings could not be opened."})");
        auto pane = accessibility::operate(handle, "openSettings");
        ASSERT_FALSE(pane);
        EXPECT_EQ(pane.error().kind, "settings");
    });
}

TEST_F(GtkPermissions, FocusMovingBetweenOwnWindowsKeepsTheApplicationActive) {
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    std::mutex mutex;
    std::vector<std::string> changes;
    app.handle().observe_activity([&](const shell::ActivityChange& change) {
        std::lock_guard lock(mutex);
        changes.push_back((change.label.empty() ? std::string("active") : change.label) + "=" +
                          (change.value ? "true" : "false"));
    });
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return changes;
    };
    auto wait_focused = [&](GtkApp& running, const char* label) {
        for (int i = 0; i < 250; ++i) {
            auto focused = running.on_main([&] { return running.desktop().window_focused(label); });
            if (focused && *focused) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    // Waits until the activity settled at `active` (an idle callback: busy
    // pages may hold it back a while).
    auto wait_active = [&](GtkApp& running, bool active) {
        for (int i = 0; i < 250 && running.handle().facilities().activity.application_active() != active; ++i)
            running.on_main([&] { running.handle().backend().loop().turn_loop_for(20ms); });
        return running.handle().facilities().activity.application_active() == active;
    };
    app.run([&](GtkApp& running) {
        const shell::AppHandle handle = running.handle();
        running.open("first", "about:blank");
        running.open("second", "about:blank");
        running.on_main([&] { (void)running.desktop().focus_window("first"); });
        ASSERT_TRUE(wait_focused(running, "first"));
        EXPECT_TRUE(wait_active(running, true));
        EXPECT_EQ(seen(), std::vector<std::string>{"active=true"});

        running.on_main([&] { (void)running.desktop().focus_window("second"); });
        ASSERT_TRUE(wait_focused(running, "second"));
        running.on_main([&] { running.handle().backend().loop().turn_loop_for(100ms); });
        EXPECT_EQ(seen(), std::vector<std::string>{"active=true"}) << "focus moved between own windows";
        EXPECT_TRUE(handle.facilities().activity.application_active());

        EXPECT_EQ(handle.facilities().activity.window_minimized("second"), false);
        EXPECT_FALSE(handle.facilities().activity.window_minimized("none"));

        running.on_main([&] {
            (void)running.desktop().hide_window("first");
            (void)running.desktop().hide_window("second");
        });
        EXPECT_TRUE(wait_active(running, false));
        EXPECT_EQ(seen(), (std::vector<std::string>{"active=true", "active=false"}));
    });
}

}  // namespace
}  // namespace wynd::testing
