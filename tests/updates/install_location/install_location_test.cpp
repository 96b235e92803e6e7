// The install-location services on real folders: where the installed copy
// goes, which copy is newer, the volume a bundle runs from, the move into
// Applications with its checks, and the install script under the real
// /bin/sh with recording tools.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "common/temp_dir.hpp"
#include "updates/install_location/gate.hpp"
#include "updates/install_location/macos.hpp"

namespace wynd::install_location {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A bundle with an identifier, a version and an executable.
void make_bundle(const fs::path& bundle, const std::string& identifier, const std::string& version,
                 const std::string& body = "run") {
    write(bundle / "Contents/Info.plist",
          R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
          "<key>CFBundleExecutable</key><string>wynd-desktop</string>"
          "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
          "<key>CFBundleShortVersionString</key><string>" + version + "</string></dict></plist>");
    write(bundle / "Contents/MacOS/wynd-desktop", "#!/bin/sh\necho " + body + "\n");
    fs::permissions(bundle / "Contents/MacOS/wynd-desktop", fs::perms(0755));
    fs::create_symlink("../MacOS/wynd-desktop", bundle / "Contents/current");
}

const Json kRegistry = {
    {"channels", {{"stable", {{"name", "Wynd"}}}, {"beta", {{"name", "Wynd Beta"}}}}},
    {"retired", {{"nightly", {{"name", "Wynd Nightly"}}}}},
};

TEST(InstallLocationFacts, VolumesTranslocationAndTheApplicationsFolders) {
    const std::vector<fs::path> roots = {"/Volumes", "/media/ann", "/run/media/ann"};
    struct Case {
        const char* path;
        bool needs;
    };
    for (const auto& c : std::vector<Case>{{"/Volumes/Wynd/Wynd.app", true},
                                           {"/media/ann/WYND/Wynd.app", true},
                                           {"/run/media/ann/WYND/Wynd.app", true},
                                           {"/media/bob/WYND/Wynd.app", false},
                                           {"/tmp/x/AppTranslocation/1/d/Wynd.app", true},
                                           {"/Applications/Wynd.app", false},
                                           {"/home/ann/Applications/Wynd.app", false},
                                           {"/home/ann/VolumesX/Wynd.app", false}}) {
        EXPECT_EQ(requires_installation(c.path, roots), c.needs) << c.path;
    }

    struct Place {
        const char* bundle;
        bool in_applications;
    };
    for (const auto& p : std::vector<Place>{{"/home/ann/Applications/Wynd.app", true},
                                            {"/Applications/Wynd.app", true},
                                            {"/home/ann/Downloads/Wynd.app", false},
                                            {"/home/ann/ApplicationsX/Wynd.app", false}}) {
        EXPECT_EQ(install_location_of(p.bundle, "/home/ann").to_json(),
                  (Json{{"path", p.bundle}, {"inApplications", p.in_applications}}));
    }
    EXPECT_EQ(install_location_of(std::string("/tmp/W\xff.app"), nullptr).path, "/tmp/W\xEF\xBF\xBD.app");
    // The test program lies in no bundle.
    EXPECT_FALSE(read_install_location().has_value());

    // The mount point holding a path counts only read-only and under a root.
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /srv/usb rw - vfat /dev/sdb1 rw\n"
        "41 22 7:0 / /Volumes/Wynd\\040Installer ro - iso9660 /dev/loop0 ro\n";
    EXPECT_EQ(macos::volume_of("/Volumes/Wynd Installer/Wynd.app", mountinfo, true), fs::path("/Volumes/Wynd Installer"));
    EXPECT_EQ(macos::volume_of("/Volumes/Wynd Installer/Wynd.app", mountinfo, false), std::nullopt);
    EXPECT_EQ(macos::volume_of("/opt/Wynd.app", mountinfo, true), std::nullopt);
    EXPECT_EQ(macos::volume_of("/srv/usb/Wynd.app", mountinfo, true), std::nullopt);
}

TEST(InstallLocationFacts, InstalledCopyAndNewerVersions) {
    testing::TempDir dir("wynd-location");
    const auto apps = dir.path() / "Applications";
    const auto running = dir.path() / "dmg" / "Wynd.app";
    make_bundle(running, "com.wynd.desktop", "1.2.0");

    // Nothing installed: the same name.
    EXPECT_EQ(macos::installed_copy(running, apps, kRegistry), apps / "Wynd.app");
    // The same name with another identifier, and a retired channel's copy
    // with this one: the latter.
    make_bundle(apps / "Wynd.app", "com.other.app", "9.0.0");
    make_bundle(apps / "Wynd Nightly.app", "com.wynd.desktop", "1.0.0");
    EXPECT_EQ(macos::installed_copy(running, apps, kRegistry), apps / "Wynd Nightly.app");
    // A channel's copy comes before a retired one.
    make_bundle(apps / "Wynd Beta.app", "com.wynd.desktop", "1.0.0");
    EXPECT_EQ(macos::installed_copy(running, apps, kRegistry), apps / "Wynd Beta.app");
    EXPECT_EQ(macos::installed_copy("/", apps, kRegistry), std::nullopt);

    struct Case {
        const char* installed;
        bool newer;
    };
    for (const auto& c : std::vector<Case>{{"1.3.0", true},
                                           {"1.2.0", false},
                                           {"1.1.9", false},
                                           {"1.3.0-beta.1", false},  // another channel
                                           {"not a version", false}}) {
        const auto other = dir.path() / ("v" + std::string(c.installed)) / "Wynd.app";
        make_bundle(other, "com.wynd.desktop", c.installed);
        EXPECT_EQ(macos::newer_installed(running, other), c.newer) << c.installed;
    }
    const auto beta = dir.path() / "beta-running" / "Wynd.app";
    make_bundle(beta, "com.wynd.desktop", "1.3.0-beta.1");
    const auto beta_newer = dir.path() / "beta-newer" / "Wynd.app";
    make_bundle(beta_newer, "com.wynd.desktop", "1.3.0-beta.2");
    EXPECT_TRUE(macos::newer_installed(beta, beta_newer));
    EXPECT_FALSE(macos::newer_installed(beta, dir.path() / "missing.app"));
}

class Admit : public ::testing::Test {
protected:
    void SetUp() override {
        make_bundle(bundle, "com.wynd.desktop", "1.2.0", "new");
        fs::create_directories(apps);
        auto manifest = macos::bundle_manifest(bundle);
        ASSERT_TRUE(manifest) << manifest.error();
        requirement = *manifest;
    }
    Result<fs::path> admit() { return macos::admit(bundle, requirement, apps, kRegistry); }
    std::vector<std::string> staging_left() {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& item : fs::directory_iterator(apps, error))
            if (item.path().filename().string().starts_with(".")) names.push_back(item.path().filename().string());
        return names;
    }

    testing::TempDir dir{"wynd-admit"};
    fs::path bundle = dir.path() / "media" / "Wynd.app";
    fs::path apps = dir.path() / "Applications";
    std::string requirement;
};

TEST_F(Admit, CopiesIntoApplicationsOrReplacesAnOlderCopy) {
    auto admitted = admit();
    ASSERT_TRUE(admitted) << admitted.error();
    EXPECT_EQ(*admitted, apps / "Wynd.app");
    EXPECT_EQ(macos::bundle_manifest(apps / "Wynd.app"), requirement);

    fs::remove_all(apps / "Wynd.app");
    make_bundle(apps / "Wynd.app", "com.wynd.desktop", "1.1.0", "old");
    admitted = admit();
    ASSERT_TRUE(admitted) << admitted.error();
    EXPECT_EQ(read(apps / "Wynd.app/Contents/MacOS/wynd-desktop"), "#!/bin/sh\necho new\n");
    EXPECT_TRUE(staging_left().empty());
}

TEST_F(Admit, RefusesANewerCopyAFailedCopyAndACopyThatDiffers) {
    make_bundle(apps / "Wynd.app", "com.wynd.desktop", "1.3.0", "newer");
    const auto before = macos::bundle_manifest(apps / "Wynd.app");
    EXPECT_EQ(admit().error(), "A newer version is already in Applications. Open that copy instead.");

    fs::remove_all(apps / "Wynd.app");
    requirement += "a file the running copy has\n";
    EXPECT_EQ(admit().error(), "The copied app could not be verified (1).");
    EXPECT_FALSE(fs::exists(apps / "Wynd.app"));
    EXPECT_TRUE(staging_left().empty());

    fs::remove_all(apps);
    auto failed = admit();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Copying to Applications failed: /bin/cp: ")) << failed.error();
    EXPECT_EQ(failed.error().back(), 'y');  // "… No such file or directory", trimmed

    auto unreadable = macos::bundle_manifest(dir.path() / "missing.app");
    EXPECT_EQ(unreadable.error(), "Code signing check failed (-2).");
    (void)before;
}

// The destination changes between the copy and the commit: created,
// removed or replaced. The commit refuses and leaves it as it is.
TEST_F(Admit, TheCommitRefusesADestinationThatChangedMeanwhile) {
    const auto destination = apps / "Wynd.app";
    const auto staging = apps / ".Wynd.app.test";
    const auto fresh_staging = [&] {
        fs::remove_all(staging);
        fs::copy(bundle, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
    const std::string changed = "The copy in Applications changed during installation.";

    // Created meanwhile.
    fresh_staging();
    auto absent = macos::destination_state(destination);
    ASSERT_TRUE(absent);
    make_bundle(destination, "com.wynd.desktop", "1.0.0", "appeared");
    EXPECT_EQ(macos::commit(staging, destination, *absent).error(), changed);
    EXPECT_EQ(read(destination / "Contents/MacOS/wynd-desktop"), "#!/bin/sh\necho appeared\n");

    // Replaced meanwhile.
    auto present = macos::destination_state(destination);
    ASSERT_TRUE(present);
    fs::rename(destination, apps / "moved.app");
    make_bundle(destination, "com.wynd.desktop", "1.0.0", "replaced");
    EXPECT_EQ(macos::commit(staging, destination, *present).error(), changed);
    EXPECT_EQ(read(destination / "Contents/MacOS/wynd-desktop"), "#!/bin/sh\necho replaced\n");

    // Removed meanwhile.
    present = macos::destination_state(destination);
    fs::remove_all(destination);
    EXPECT_EQ(macos::commit(staging, destination, *present).error(), changed);
    EXPECT_FALSE(fs::exists(destination));

    // Unchanged but newer now.
    make_bundle(destination, "com.wynd.desktop", "1.9.0", "newer");
    present = macos::destination_state(destination);
    EXPECT_EQ(macos::commit(staging, destination, *present).error(), changed);

    // Unchanged: exchanged.
    fs::remove_all(destination);
    make_bundle(destination, "com.wynd.desktop", "1.0.0", "older");
    present = macos::destination_state(destination);
    ASSERT_TRUE(macos::commit(staging, destination, *present));
    EXPECT_EQ(read(destination / "Contents/MacOS/wynd-desktop"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read(staging / "Contents/MacOS/wynd-desktop"), "#!/bin/sh\necho older\n");
}

// The install script under the real /bin/sh, with recording tools for the
// opener, the alert and gio.
class InstallScript : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin);
        tool("opener", "WYND_TEST_OPEN_EXIT");
        tool("alert", "");
        tool("gio", "WYND_TEST_GIO_EXIT");
    }

    void tool(const std::string& name, const std::string& exit_variable) {
        std::string text = "#!/bin/sh\n";
        if (!exit_variable.empty())
            text += "WYND_RECORD_TOOL_EXIT=\"${" + exit_variable + ":-0}\"; export WYND_RECORD_TOOL_EXIT\n";
        text += "exec \"" + std::string(WYND_RECORD_TOOL) + "\" " + name + " \"$@\"\n";
        write(bin / name, text);
        fs::permissions(bin / name, fs::perms(0755));
    }

    // Runs the script for an ended process; its exit status.
    int run(const std::string& name, const std::optional<fs::path>& volume, pid_t pid = -1) {
        if (pid < 0) {
            pid = ::fork();
            if (pid == 0) ::_exit(0);
            ::waitpid(pid, nullptr, 0);
        }
        auto command = macos::build_install_command(static_cast<std::uint32_t>(pid), dir.path() / "apps" / "Wynd.app",
                                                    volume, name, bin / "opener", bin / "alert",
                                                    (bin.string() + ":/usr/bin:/bin"));
        (*command.env)["WYND_RECORD_TOOL_LOG"] = log.string();
        (*command.env)["WYND_TEST_OPEN_EXIT"] = open_exit;
        (*command.env)["WYND_TEST_GIO_EXIT"] = gio_exit;
        command.cwd = dir.path();
        command.stderr_mode = base::Stdio::null;
        auto child = base::spawn(std::move(command));
        EXPECT_TRUE(child);
        auto status = child->wait();
        return status ? status->code : -1;
    }

    std::vector<Json> calls() {
        std::vector<Json> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }

    testing::TempDir dir{"wynd-install-script"};
    fs::path bin = dir.path() / "bin";
    fs::path log = dir.path() / "calls.log";
    std::string open_exit = "0";
    std::string gio_exit = "0";
};

TEST_F(InstallScript, NamesReachTheAlertAsOneArgumentAndRunNothing) {
    open_exit = "1";
    const auto destination = (dir.path() / "apps" / "Wynd.app").string();
    for (const std::string name : {"Wynd \"quoted\"", "Wynd $(touch pwned)", "Wynd `touch pwned`", "Wynd\nline"}) {
        fs::remove(log);
        EXPECT_EQ(run(name, fs::path("/Volumes/Wynd")), 1) << name;
        EXPECT_EQ(calls(), (std::vector<Json>{
                               {"opener", destination, "--args", "--relaunch-activate"},
                               {"alert", "Couldn\u2019t open " + name,
                                "It\u2019s installed in Applications. Open it there to try again.", "Open Applications"},
                               {"gio", "open", "--", (dir.path() / "apps").string()},
                           }))
            << name;
        EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    }
}

// The script's pauses go to the recording `sleep`, so they are calls too.
TEST_F(InstallScript, OpensTheCopyThenTriesThreeUnmounts) {
    tool("sleep", "");
    const Json pause = {"sleep", "2"};
    EXPECT_EQ(run("Wynd", std::nullopt), 0);
    EXPECT_EQ(calls().size(), 1u);  // no volume: nothing to unmount

    fs::remove(log);
    gio_exit = "1";
    EXPECT_EQ(run("Wynd", fs::path("/media/ann/WYND")), 0);
    const Json unmount = {"gio", "mount", "-u", "--", "/media/ann/WYND"};
    const auto seen = calls();
    ASSERT_EQ(seen.size(), 7u);
    for (const std::size_t i : {1u, 3u, 5u}) EXPECT_EQ(seen[i], pause) << i;
    for (const std::size_t i : {2u, 4u, 6u}) EXPECT_EQ(seen[i], unmount) << i;

    fs::remove(log);
    gio_exit = "0";
    EXPECT_EQ(run("Wynd", fs::path("/media/ann/WYND")), 0);
    const auto last = calls();
    ASSERT_EQ(last.size(), 3u);  // the first unmount succeeded
    EXPECT_EQ(last[1], pause);
    EXPECT_EQ(last[2], unmount);
}

// A process that never ends: the script gives up after its 60 s budget
// without opening or unmounting anything. Its clock is `sleep` on its PATH,
// here the recording tool: the budget is the polls it slept through.
TEST_F(InstallScript, TheWaitIsBounded) {
    tool("sleep", "");
    base::SpawnOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"600"};
    auto child = base::spawn(std::move(sleeper));
    ASSERT_TRUE(child);
    EXPECT_EQ(run("Wynd", fs::path("/Volumes/Wynd"), child->pid()), 1);
    const auto seen = calls();
    double slept = 0;
    for (const auto& call : seen) {
        ASSERT_EQ(call.size(), 2u) << call.dump();
        ASSERT_EQ(call[0], "sleep") << call.dump();
        slept += std::stod(call[1].get<std::string>());
    }
    EXPECT_NEAR(slept, 60.0, 1e-6);
    (void)child->kill(SIGKILL);
    (void)child->wait();
}

// The script's alert tool without a display: the texts, each one argument,
// go to standard error as they are.
TEST(AlertTool, WithoutADisplayWritesTheMessageToStandardError) {
    base::SpawnOptions alert;
    alert.program = fs::path(WYND_BUNDLE_DIR) / "Contents/MacOS/wynd-alert";
    alert.args = {"Couldn\u2019t open $(x) `y`", "Line one\nline two", "Open Applications"};
    auto environment = base::current_environment();
    environment.erase("DISPLAY");
    environment.erase("WAYLAND_DISPLAY");
    alert.env = std::move(environment);
    alert.stderr_mode = base::Stdio::pipe;
    auto child = base::spawn(std::move(alert));
    ASSERT_TRUE(child) << child.error();
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(child->stderr_pipe.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(text, "Couldn\u2019t open $(x) `y`\nLine one\nline two\n");
}

}  // namespace
}  // namespace wynd::install_location
