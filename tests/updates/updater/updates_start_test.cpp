// The update state's start-up over configuration folders: the three state
// files it reads and writes back, the preference it settles on, whether the
// build counts as fresh, the migration lines it logs and the errors that
// stop the start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/relaunch/pending_focus.hpp"
#include "common/listening_page.hpp"
#include "common/minisign.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // relative path -> bytes ("/" suffix: a folder)

nlohmann::ordered_json start_registry() {
    auto channel = [](const char* floor) { return nlohmann::ordered_json{{"updates", {{"canonicalVersionFloor", floor}}}}; };
    return {{"channels", {{"stable", channel("0.1.4")}, {"beta", channel("0.1.3-beta.0")}}},
            {"retired", {{"nightly", {{"identifier", "com.wynd.nightly"}}}}}};
}

TEST(UpdatesStart, SettlesThePreferenceAndRecordsTheBuild) {
    const std::string pref_stable = R"({"selected":"stable","pending":false,"explicit":false})";
    const std::string pref_beta = R"({"selected":"beta","pending":false,"explicit":true})";
    const std::string install_now = R"({"channel":"stable","version":"1.3.0"})";
    const std::string pending = R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"0.2.0-nightly.4"}})";
    struct Case {
        const char* name;
        Files before;  // under $XDG_CONFIG_HOME; "app/" is this application's folder
        bool blocked = false;
        std::optional<std::string> error;  // what the error starts with ({app}: this application's folder)
        Files after;                       // files expected afterwards (exact bytes)
        bool fresh = false;
        std::string log;  // a diagnostics line expected
    };
    const std::vector<Case> cases = {
        {.name = "first start of a new installation",
         .after = {{"app/update-channel.json", pref_stable}, {"app/update-install.json", install_now}}},
        {.name = "an older version's profile without an installed record",
         .before = {{"app/update-channel.json", R"({"selected":"beta","pending":true})"}},
         .after = {{"app/update-channel.json", pref_stable}, {"app/update-install.json", install_now}},
         .fresh = true},
        {.name = "a retired Nightly profile beside it",
         .before = {{"com.wynd.nightly/skin.json", "{}"}},
         .after = {{"app/update-channel.json", pref_stable}}, .fresh = true},
        {.name = "the same build again keeps an explicit Beta",
         .before = {{"app/update-channel.json", pref_beta}, {"app/update-install.json", install_now}},
         .after = {{"app/update-channel.json", pref_beta}, {"app/update-install.json", install_now}}},
        {.name = "a newer version of the same channel",
         .before = {{"app/update-channel.json", pref_beta},
                    {"app/update-install.json", R"({"channel":"stable","version":"1.2.0"})"}},
         .after = {{"app/update-channel.json", pref_beta}, {"app/update-install.json", install_now}}, .fresh = true},
        {.name = "the build channel moved",
         .before = {{"app/update-channel.json", pref_beta},
                    {"app/update-install.json", R"({"channel":"dev","version":"1.3.0"})"}},
         .after = {{"app/update-channel.json", pref_stable}}, .fresh = true},
        {.name = "an invalid installed record",
         .before = {{"app/update-install.json", R"({"channel":"stable"})"}},
         .error = "Cannot read installed update build: "},
        {.name = "an invalid preference", .before = {{"app/update-channel.json", "[]"}},
         .error = "Cannot read update preferences: "},
        {.name = "a folder where the preference should be", .before = {{"app/update-channel.json/", ""}},
         .error = "Could not read {app}/update-channel.json: Is a directory"},
        {.name = "a finished Nightly migration is settled",
         .before = {{"app/update-install.json", R"({"channel":"beta","version":"0.2.0-beta.1"})"},
                    {"app/nightly-launch-migration.json", pending}},
         .after = {{"app/nightly-launch-migration.json", R"("Settled")"}}, .fresh = true,
         .log = "Wynd updater: Nightly migration completed on Beta 0.2.0-beta.1\n"},
        {.name = "a migration target below the Beta floor is left alone",
         .before = {{"app/nightly-launch-migration.json",
                     R"({"Pending":{"beta":"0.1.0-beta.1","nightly":"n"}})"}},
         .after = {{"app/nightly-launch-migration.json", R"({"Pending":{"beta":"0.1.0-beta.1","nightly":"n"}})"}},
         .log = "Wynd updater: Nightly migration skipped: cannot read nightly-launch-migration.json: "
                "0.1.0-beta.1 is not a supported Beta migration target\n"},
        {.name = "an unreadable migration file is logged and ignored",
         .before = {{"app/nightly-launch-migration.json", "\"Pending\""}},
         .after = {{"app/update-channel.json", pref_stable}},
         .log = "Wynd updater: Nightly migration skipped: cannot read nightly-launch-migration.json: "},
        {.name = "a blocked start reads and writes nothing",
         .before = {{"app/update-channel.json", "not json"}}, .blocked = true,
         .after = {{"app/update-channel.json", "not json"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir home("wynd-updates-start");
        const auto config_home = home.path() / "config";
        ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        testing::ListeningPage page;
        auto app = page.app();
        const auto app_dir = config_home / app.bundle_identifier();
        auto place = [&](const std::string& relative) {
            return relative.rfind("app/", 0) == 0 ? app_dir / relative.substr(4) : config_home / relative;
        };
        fs::create_directories(app_dir);
        for (const auto& [relative, bytes] : c.before) {
            if (relative.ends_with("/")) {
                fs::create_directories(place(relative.substr(0, relative.size() - 1)));
                continue;
            }
            fs::create_directories(place(relative).parent_path());
            testing::write_whole_file(place(relative), bytes);
        }
        app.manage<update_enforcement::Enforcement>();
        app.state<update_enforcement::Enforcement>().blocked = c.blocked;
        std::optional<testing::StderrCapture> capture(std::in_place);
        relaunch::PENDING_FOCUS = false;
        Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(start_registry());
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        const auto times_before = fs::last_write_time(app_dir);
        auto created = Updates::create(app, environment);
        const std::string logged = capture->text();
        capture.reset();
        ::unsetenv("XDG_CONFIG_HOME");
        if (c.error) {
            ASSERT_FALSE(created);
            std::string expected = *c.error;
            if (const auto at = expected.find("{app}"); at != std::string::npos)
                expected.replace(at, 5, app_dir.string());
            EXPECT_EQ(created.error().rfind(expected, 0), 0u) << created.error();
            continue;
        }
        ASSERT_TRUE(created) << created.error();
        for (const auto& [relative, bytes] : c.after) EXPECT_EQ(testing::read_whole_file(place(relative)), bytes) << relative;
        EXPECT_EQ(relaunch::PENDING_FOCUS.load(), c.fresh);
        if (!c.log.empty()) {
            EXPECT_NE(logged.find(c.log), std::string::npos) << logged;
        }
        if (c.blocked) {
            EXPECT_EQ(fs::last_write_time(app_dir), times_before) << "a blocked start wrote into the folder";
            EXPECT_FALSE(fs::exists(app_dir / "update-install.json"));
            EXPECT_EQ((*created->state().lock())->preference, (Preference{"stable", false, false}));
        }
    }
    relaunch::PENDING_FOCUS = false;
}

}  // namespace
}  // namespace wynd::updater
