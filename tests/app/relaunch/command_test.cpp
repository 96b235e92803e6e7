// The relaunch command as built (argument by argument, and how it is to be
// started), the diagnostics log it is given, and the bundle's executable
// read from Info.plist.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/relaunch/bundle_executable.hpp"
#include "app/relaunch/command.hpp"
#include "app/relaunch/restart.hpp"
#include "app/relaunch/support/files.hpp"
#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"

namespace wynd::testing {
namespace {

shell::App headless_app() {
    HeadlessApp made;
    made.start_app(shell::Builder().bundle_identifier("com.wynd.relaunch-test"));
    return std::move(*made.application);
}

TEST(RelaunchCommand, ArgumentsInTheirPositionsAndADetachedStart) {
    const auto command = relaunch::build_relaunch_command(4242, "/Applications/Wynd Beta.app",
                                                          "/Applications/Wynd Beta.app/Contents/MacOS/wynd-desktop",
                                                          std::filesystem::path("/home/u/.config/x/update-diagnostics.log"));
    EXPECT_EQ(command.program, "/bin/sh");
    ASSERT_EQ(command.args.size(), 14u);
    EXPECT_EQ(command.args[0], "-c");
    EXPECT_EQ(command.args[1], relaunch::RELAUNCH_SCRIPT);
    const std::vector<std::string> rest(command.args.begin() + 2, command.args.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"wynd-relaunch", "4242", "/Applications/Wynd Beta.app",
                                              "--relaunch-activate",
                                              "/Applications/Wynd Beta.app/Contents/MacOS/wynd-desktop",
                                              "/Applications/Wynd Beta.app/Contents/MacOS/wynd-open",
                                              "/home/u/.config/x/update-diagnostics.log", "0.05", "1200", "0.15",
                                              "0.25", "10"}));
    EXPECT_EQ(command.cwd, std::filesystem::path("/"));
    EXPECT_EQ(command.stdin_mode, base::Stdio::null);
    EXPECT_EQ(command.stdout_mode, base::Stdio::null);
    EXPECT_EQ(command.stderr_mode, base::Stdio::null);
    EXPECT_EQ(command.stdin_fd, -1);
    EXPECT_EQ(command.stdout_fd, -1);
    EXPECT_EQ(command.stderr_fd, -1);
    EXPECT_TRUE(command.new_process_group);
    EXPECT_FALSE(command.parent_death_signal);
    EXPECT_FALSE(command.env) << "the helper keeps this process's environment";

    const auto without_log = relaunch::build_relaunch_command(1, "/b.app", "/b.app/Contents/MacOS/b", std::nullopt);
    EXPECT_EQ(without_log.args[8], "");
}

TEST(RelaunchCommand, TheDiagnosticsLogLiesInTheConfigurationFolderWhenThereIsOne) {
    TempDir dir;
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    auto app = headless_app();
    EXPECT_EQ(relaunch::macos_diagnostics_log(app.handle()),
              dir / "config/com.wynd.relaunch-test/update-diagnostics.log");
    EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "nothing is created";

    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(relaunch::macos_diagnostics_log(app.handle()), std::nullopt);
}

TEST(BundleExecutable, OnePlainNameInContentsMacOSOrNone) {
    TempDir dir;
    struct Case {
        const char* what;
        std::optional<std::string> value;  // the raw plist value; none: no key
        std::optional<std::string> name;   // the executable's name, or none
    };
    const std::vector<Case> cases = {
        {"a plain name", "<string>wynd-desktop</string>", "wynd-desktop"},
        {"a name with spaces and dots", "<string>Wynd Beta.bin</string>", "Wynd Beta.bin"},
        {"no key", std::nullopt, std::nullopt},
        {"empty", "<string></string>", std::nullopt},
        {"a slash inside", "<string>MacOS/wynd-desktop</string>", std::nullopt},
        {"a leading slash", "<string>/bin/sh</string>", std::nullopt},
        {"the folder itself", "<string>.</string>", std::nullopt},
        {"the parent folder", "<string>..</string>", std::nullopt},
        {"not a string", "<integer>7</integer>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bundle = dir / "Case.app";
        std::filesystem::remove_all(bundle);
        write_info_plist(bundle, c.value ? &*c.value : nullptr);
        const auto found = relaunch::bundle_executable(bundle);
        if (c.name) {
            EXPECT_EQ(found, bundle / "Contents/MacOS" / *c.name) << "the file need not exist";
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
    EXPECT_EQ(relaunch::bundle_executable(dir / "Missing.app"), std::nullopt);
    write_file(dir / "Broken.app/Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key>");
    EXPECT_EQ(relaunch::bundle_executable(dir / "Broken.app"), std::nullopt);
}

TEST(SwitchTo, ABundleWithoutAnExecutableNameStartsNothing) {
    TempDir dir;
    ::setenv("HOME", dir.path().c_str(), 1);
    auto app = headless_app();
    write_info_plist(dir / "Other.app", nullptr);
    EXPECT_FALSE(relaunch::switch_to(app.handle(), dir / "Other.app"));
    EXPECT_FALSE(relaunch::RELAUNCHING.load()) << "a later relaunch must still be possible";
}

}  // namespace
}  // namespace wynd::testing
