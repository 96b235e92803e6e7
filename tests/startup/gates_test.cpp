#include <gtest/gtest.h>

#include <map>

#include "app/macos_support/macos_support.hpp"
#include "app/startup_alert/choose.hpp"
#include "startup/support/scripted_alerts.hpp"
#include "updates/install_location/gate.hpp"

namespace wynd {
namespace {

using testing::ScriptedAlerts;

TEST(StartupAlert, EscapeAnswersTheLastOfTwoOrMoreButtonsAndClosingAnswersTheCount) {
    using startup_alert::Response;
    struct Case {
        Response response;
        std::size_t buttons, expected;
    } cases[] = {
        {{Response::Kind::button, 0}, 2, 0},
        {{Response::Kind::button, 1}, 2, 1},
        {{Response::Kind::escape, 0}, 2, 1},
        {{Response::Kind::escape, 0}, 3, 2},
        {{Response::Kind::escape, 0}, 1, 1},  // nothing to cancel with: closed
        {{Response::Kind::closed, 0}, 2, 2},
        {{Response::Kind::button, 5}, 2, 2},  // no such button
    };
    for (const auto& c : cases) EXPECT_EQ(startup_alert::answer_of(c.response, c.buttons), c.expected);
}

TEST(VersionGate, AdmitsFifteenAndLater) {
    ScriptedAlerts alerts;
    EXPECT_TRUE(macos_support::admit_version({15, 0, 0}, {}));
    EXPECT_TRUE(macos_support::admit_version({26, 1, 0}, {}));
    EXPECT_TRUE(alerts.shown().empty());
}

TEST(VersionGate, RefusesOlderSystemsNamingTheRunningVersion) {
    struct Case {
        std::string name;
        startup_alert::Response answer;
        bool opener_succeeds;
        std::vector<std::string> opened;
        std::size_t alerts;
    } cases[] = {
        {"quit", ScriptedAlerts::button(1), true, {}, 1},
        {"escape quits", ScriptedAlerts::escape(), true, {}, 1},
        {"software update opens", ScriptedAlerts::button(0), true,
         {"x-apple.systempreferences:com.apple.preferences.softwareupdate"}, 1},
        {"software update fails", ScriptedAlerts::button(0), false,
         {"x-apple.systempreferences:com.apple.preferences.softwareupdate"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAlerts alerts({c.answer});
        std::vector<std::string> opened;
        const bool admitted = macos_support::admit_version({14, 6, 1}, [&](const std::string& url) {
            opened.push_back(url);
            return c.opener_succeeds;
        });
        EXPECT_FALSE(admitted);
        EXPECT_EQ(opened, c.opened);
        const auto shown = alerts.shown();
        ASSERT_EQ(shown.size(), c.alerts);
        EXPECT_EQ(shown[0].message, "Wynd requires macOS 15 Sequoia or later");
        EXPECT_EQ(shown[0].detail,
                  "This Mac is running macOS 14.6.1. Update macOS in System Settings > General > Software Update, "
                  "then open Wynd again.\n\nIf no compatible upgrade is offered, Wynd cannot run on this Mac. Your "
                  "existing Wynd conversations and files have not been changed.");
        EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Open Software Update", "Quit"}));
        EXPECT_TRUE(shown[0].bring_forward);
        if (c.alerts == 2) {
            EXPECT_EQ(shown[1].message, "Couldn't open Software Update");
            EXPECT_EQ(shown[1].detail,
                      "Open System Settings from the Apple menu, then choose General > Software Update. Update to "
                      "macOS 15 Sequoia or later before opening Wynd again.");
            EXPECT_EQ(shown[1].buttons, std::vector<std::string>{"Quit"});
        }
    }
}

// ---- install location -----------------------------------------------------

TEST(InstallLocation, RequiresInstallationFromDiskImagesAndTranslocatedPaths) {
    EXPECT_TRUE(install_location::requires_installation("/Volumes/Wynd/Wynd.app"));
    EXPECT_TRUE(install_location::requires_installation("/private/var/folders/x/AppTranslocation/1234/d/Wynd.app"));
    EXPECT_FALSE(install_location::requires_installation("/Applications/Wynd.app"));
    EXPECT_FALSE(install_location::requires_installation("/home/me/Volumes/Wynd.app"));
    EXPECT_FALSE(install_location::requires_installation("/x/AppTranslocationX/Wynd.app"));
}

// The facts of one run of the gate and what it did.
struct Fake {
    std::optional<std::filesystem::path> bundle = "/Volumes/Wynd/Wynd.app";
    std::filesystem::path installed = "/Applications/Wynd.app";
    bool twin_running = false, newer = false, exists = false, writable = true;
    bool open_ok = true;
    Result<std::string> requirement = std::string("designated => anchor apple generic");
    Result<std::filesystem::path> copy = std::filesystem::path("/Applications/Wynd.app");
    Status script = base::ok();
    std::vector<std::string> did;

    install_location::Services services() {
        install_location::Services s;
        s.running_bundle = [this] { return bundle; };
        s.untranslocated = [](const std::filesystem::path& p) { return p; };
        s.disk_image_volume = [](const std::filesystem::path&) { return std::filesystem::path("/Volumes/Wynd"); };
        s.installed_copy = [this](const std::filesystem::path&) { return std::optional(installed); };
        s.designated_requirement = [this] { return requirement; };
        s.running_at = [this](const std::filesystem::path&) { return twin_running; };
        s.newer_installed = [this](const std::filesystem::path&, const std::filesystem::path&) { return newer; };
        s.exists_no_follow = [this](const std::filesystem::path&) { return exists; };
        s.applications_writable = [this] { return writable; };
        s.open_installed = [this](const std::filesystem::path& p) {
            did.push_back("open " + p.string() + " --args --relaunch-activate");
            return open_ok;
        };
        s.reveal = [this](const std::filesystem::path& p) { did.push_back("reveal " + p.string()); };
        s.show_manual_install = [this](const std::filesystem::path& p) { did.push_back("manual " + p.string()); };
        s.copy_to_applications = [this](const std::filesystem::path& b, const std::string& name,
                                        const std::string&) -> Result<std::filesystem::path> {
            did.push_back("copy " + b.string() + " as " + name);
            return copy;
        };
        s.start_relaunch_script = [this](const std::optional<std::filesystem::path>& volume, const std::string&,
                                         const std::filesystem::path& installed_path) {
            did.push_back("script " + volume.value_or("-").string() + " " + installed_path.string());
            return script;
        };
        return s;
    }
};

TEST(InstallLocation, DecisionTree) {
    const std::string move_detail = "Put Wynd in Applications so it can update and keep the permissions you give it.";
    const std::string manual = "Drag Wynd to the Applications folder in Finder, then open it from Applications.";
    struct Case {
        std::string name;
        std::function<void(Fake&)> setup;
        std::deque<startup_alert::Response> answers;
        bool passes;
        std::vector<std::string> alerts;  // "message | detail | buttons"
        std::vector<std::string> did;
    };
    std::vector<Case> cases = {
        {"no bundle", [](Fake& f) { f.bundle.reset(); }, {}, true, {}, {}},
        {"installed bundle", [](Fake& f) { f.bundle = "/Applications/Wynd.app"; }, {}, true, {}, {}},
        {"twin running opens silently", [](Fake& f) { f.twin_running = true; }, {}, false, {},
         {"open /Applications/Wynd.app --args --relaunch-activate"}},
        {"twin running, open fails", [](Fake& f) { f.twin_running = true; f.open_ok = false; },
         {ScriptedAlerts::button(0)}, false,
         {"Couldn\u2019t open Wynd | Open Applications and try opening it again. | Open Applications"},
         {"open /Applications/Wynd.app --args --relaunch-activate", "reveal /Applications/Wynd.app"}},
        {"newer installed, open it", [](Fake& f) { f.newer = true; }, {ScriptedAlerts::button(0)}, false,
         {"You have a newer version of Wynd | Open the copy in Applications to keep working. | Open Wynd, Quit"},
         {"open /Applications/Wynd.app --args --relaunch-activate"}},
        {"newer installed, quit", [](Fake& f) { f.newer = true; }, {ScriptedAlerts::escape()}, false,
         {"You have a newer version of Wynd | Open the copy in Applications to keep working. | Open Wynd, Quit"},
         {}},
        {"move declined", [](Fake&) {}, {ScriptedAlerts::button(1)}, false,
         {"Move Wynd to Applications | " + move_detail + " | Move to Applications, Quit"}, {}},
        {"move over an existing copy, escape", [](Fake& f) { f.exists = true; }, {ScriptedAlerts::escape()}, false,
         {"Move Wynd to Applications | " + move_detail +
          "\n\nThis replaces the copy of Wynd already in Applications. | Move to Applications, Quit"},
         {}},
        {"move succeeds", [](Fake&) {}, {ScriptedAlerts::button(0)}, false,
         {"Move Wynd to Applications | " + move_detail + " | Move to Applications, Quit"},
         {"copy /Volumes/Wynd/Wynd.app as Wynd", "script /Volumes/Wynd /Applications/Wynd.app"}},
        {"applications not writable", [](Fake& f) { f.writable = false; }, {ScriptedAlerts::button(0)}, false,
         {"Move Wynd to Applications | " + move_detail + " | Move to Applications, Quit",
          "Drag Wynd to Applications | Your account needs an administrator\u2019s permission to add apps. " + manual +
              " Enter an administrator\u2019s name and password if macOS asks. | Open Finder"},
         {"manual /Volumes/Wynd/Wynd.app"}},
        {"copy fails", [](Fake& f) { f.copy = base::fail("Copying to Applications failed: disk full"); },
         {ScriptedAlerts::button(0)}, false,
         {"Move Wynd to Applications | " + move_detail + " | Move to Applications, Quit",
          "Couldn\u2019t move Wynd to Applications | " + manual + " | Open Finder"},
         {"copy /Volumes/Wynd/Wynd.app as Wynd", "manual /Volumes/Wynd/Wynd.app"}},
        {"requirement fails before any copy", [](Fake& f) { f.requirement = base::fail("Code signing returned no object."); },
         {ScriptedAlerts::button(0)}, false,
         {"Move Wynd to Applications | " + move_detail + " | Move to Applications, Quit",
          "Couldn\u2019t move Wynd to Applications | " + manual + " | Open Finder"},
         {"manual /Volumes/Wynd/Wynd.app"}},
        {"script fails", [](Fake& f) { f.script = base::fail("fork failed"); }, {ScriptedAlerts::button(0)}, false,
         {"Move Wynd to Applications | " + move_detail + " | Move to Applications, Quit",
          "Couldn\u2019t move Wynd to Applications | " + manual + " | Open Finder"},
         {"copy /Volumes/Wynd/Wynd.app as Wynd", "script /Volumes/Wynd /Applications/Wynd.app",
          "manual /Volumes/Wynd/Wynd.app"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        c.setup(fake);
        ScriptedAlerts alerts(c.answers);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(install_location::run_gate(fake.services()), c.passes);
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> shown;
        for (const auto& a : alerts.shown()) {
            std::string buttons;
            for (const auto& b : a.buttons) buttons += (buttons.empty() ? "" : ", ") + b;
            shown.push_back(a.message + " | " + a.detail + " | " + buttons);
        }
        EXPECT_EQ(shown, c.alerts);
        EXPECT_EQ(fake.did, c.did);
        if (c.name == "copy fails") EXPECT_EQ(err, "Could not install Wynd: Copying to Applications failed: disk full\n");
    }
}

}  // namespace
}  // namespace wynd
