// The interface preference at start-up, from files on disk: what the running
// application sees (the snapshot), what it prints, what the file holds
// afterwards byte for byte, and which remote launch waits for the account's
// grants.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "base/log.hpp"
#include "common/headless_app.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/preference.hpp"
#include "shell/app.hpp"

namespace wynd::skin {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using ::wynd::testing::StderrCapture;

constexpr const char* kCustom =
    R"({"active":true,"lanternReset":true,"selected":"custom","url":"https://ud.zoded.app/cobalt/?theme=dark"})";

// The file as this version writes it.
std::string written(bool active, const char* error, const char* selected, const char* url) {
    std::string text = "{\n  \"active\": " + std::string(active ? "true" : "false") + ",\n";
    if (error) text += "  \"error\": \"" + std::string(error) + "\",\n";
    text += "  \"lanternReset\": true,\n  \"selected\": " + std::string(selected) + ",\n  \"url\": \"" + url + "\"\n}";
    return text;
}

const std::string kDefaultFile = written(false, nullptr, "\"lantern\"", "");

TEST(PreferenceStartup, ReadsRepairsOverridesAndRewritesThePreference) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file
        bool marker;
        LaunchFacts facts;
        Snapshot snapshot;
        std::string printed;
        std::string file_after;
        std::optional<std::string> pending;
    };
    const LaunchFacts plain{false, std::nullopt, true};
    const std::string reset = std::string(RESET_NOTICE) + "\n";
    const std::string custom_url = "https://ud.zoded.app/cobalt/?theme=dark";
    const std::string custom_file = written(true, nullptr, "\"custom\"", custom_url.c_str());
    const Snapshot off{false, Skin::lantern, "off", "", std::nullopt};
    const Snapshot waiting{false, Skin::lantern, "off", custom_url, std::nullopt};
    const Snapshot forced{true, Skin::custom, "off", custom_url, std::nullopt};
    const std::string http_refusal = "http:// URLs must be localhost, 127.0.0.1 or [::1]. Use https:// for remote interfaces.";
    const std::vector<Case> cases = {
        {"first start with an earlier version's file and no marker", R"({"active":true,"selected":"custom","url":"https://x/"})",
         false, plain, off, "", kDefaultFile, std::nullopt},
        {"nothing at all", std::nullopt, false, plain, off, "", kDefaultFile, std::nullopt},
        {"marker, file without lanternReset", R"({"active":true,"selected":"custom","url":"https://x/"})", true, plain,
         off, reset, kDefaultFile, std::nullopt},
        {"marker, lanternReset false", R"({"lanternReset":false,"selected":"custom"})", true, plain, off, reset,
         kDefaultFile, std::nullopt},
        {"marker, not an object", "[1]", true, plain, off, reset, kDefaultFile, std::nullopt},
        {"marker, unparsable file", "{", true, plain, off, "", kDefaultFile, std::nullopt},
        {"custom waits for the grants", kCustom, true, plain, waiting, "", custom_file, custom_url},
        {"--default-skin", kCustom, true, {true, std::nullopt, true}, forced, "", custom_file, std::nullopt},
        {"WYND_DEFAULT_SKIN 1", kCustom, true, {false, "1", true}, forced, "", custom_file, std::nullopt},
        {"WYND_DEFAULT_SKIN true", kCustom, true, {false, "true", true}, waiting, "", custom_file, custom_url},
        {"WYND_DEFAULT_SKIN 01", kCustom, true, {false, "01", true}, waiting, "", custom_file, custom_url},
        {"an address the rules refuse",
         R"({"active":true,"lanternReset":true,"selected":"custom","url":"http://192.168.1.2/"})", true, plain,
         {false, Skin::lantern, "failed", "http://192.168.1.2/", http_refusal}, "",
         written(false, http_refusal.c_str(), "\"lantern\"", "http://192.168.1.2/"), std::nullopt},
        {"selected missing, active true: custom",
         R"({"active":true,"lanternReset":true,"url":"https://ud.zoded.app/cobalt/?theme=dark"})", true, plain,
         waiting, "", custom_file, custom_url},
        {"selected missing, active false: lantern", R"({"active":false,"lanternReset":true,"url":"https://a.b/"})",
         true, plain, {false, Skin::lantern, "off", "https://a.b/", std::nullopt}, "",
         written(false, nullptr, "\"lantern\"", "https://a.b/"), std::nullopt},
        {"an extra key is accepted",
         R"({"active":true,"lanternReset":true,"selected":"custom","url":"https://ud.zoded.app/cobalt/?theme=dark","x":[1]})",
         true, plain, waiting, "", custom_file, custom_url},
        {"selected dark: discarded", R"({"active":true,"lanternReset":true,"selected":"dark","url":"https://a.b/"})",
         true, plain, off, "", kDefaultFile, std::nullopt},
        {"a repeated key: discarded",
         R"({"active":true,"lanternReset":true,"selected":"custom","url":"https://a.b/","url":"https://c.d/"})", true,
         plain, off, "", kDefaultFile, std::nullopt},
        {"a wrong type: discarded", R"({"active":"yes","lanternReset":true,"selected":"custom"})", true, plain, off, "",
         kDefaultFile, std::nullopt},
        {"a saved failure is not launched again",
         R"({"active":false,"error":"Boom","lanternReset":true,"selected":"custom","url":"https://a.b/"})", true, plain,
         {false, Skin::lantern, "off", "https://a.b/", std::nullopt}, "",
         written(false, "Boom", "\"lantern\"", "https://a.b/"), std::nullopt},
        {"a channel without alphaUi runs on the default", kCustom, true, {false, std::nullopt, false}, off, "",
         custom_file, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wynd::testing::TempDir dir("wynd-preference");
        const fs::path folder = dir / "config";
        fs::create_directories(folder);
        if (c.file) put(folder / "experimental-ui.json", *c.file);
        if (c.marker) put(folder / "alpha-ui-launch-reset", "");
        StderrCapture printed;
        auto built = prepare(folder, c.facts, "lantern-script");
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ(printed.text(), c.printed);
        auto state = (*built)->state.lock();
        ASSERT_TRUE(state);
        EXPECT_EQ(to_json(snapshot_of(**state)), to_json(c.snapshot));
        EXPECT_EQ(slurp(folder / "experimental-ui.json"), c.file_after);
        EXPECT_TRUE(fs::is_regular_file(folder / "alpha-ui-launch-reset"));
        EXPECT_EQ(fs::file_size(folder / "alpha-ui-launch-reset"), 0u);
        EXPECT_FALSE(fs::exists(folder / "experimental-ui.json.partial"));
        auto pending = (*built)->pending_launch.lock();
        ASSERT_TRUE(pending);
        EXPECT_EQ(**pending ? std::optional((*pending)->value().href()) : std::nullopt, c.pending);
    }
}

TEST(PreferenceStartup, AFailedRenameLeavesThePartialFileAndEndsStartUp) {
    wynd::testing::TempDir dir("wynd-preference");
    const fs::path folder = dir / "config";
    fs::create_directories(folder / "experimental-ui.json");  // a folder where the file goes
    put(folder / "experimental-ui.json" / "kept", "x");
    auto built = prepare(folder, {false, std::nullopt, true}, "");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "Could not move " + (folder / "experimental-ui.json.partial").string() + " over " +
                                 (folder / "experimental-ui.json").string() + ": Is a directory");
    EXPECT_EQ(slurp(folder / "experimental-ui.json.partial"), kDefaultFile);
    EXPECT_EQ(slurp(folder / "experimental-ui.json" / "kept"), "x");
    // The next save replaces the partial file.
    fs::remove_all(folder / "experimental-ui.json");
    ASSERT_TRUE(prepare(folder, {false, std::nullopt, true}, ""));
    EXPECT_EQ(slurp(folder / "experimental-ui.json"), kDefaultFile);
    EXPECT_FALSE(fs::exists(folder / "experimental-ui.json.partial"));
}

// Every start rewrites the file, so a folder nobody may write to stops the
// start-up with the system's text, naming the file. Root writes through a read-only folder, so
// the start runs as another user there.
TEST(PreferenceStartup, AReadOnlyFolderStopsStartUp) {
    wynd::testing::TempDir dir("wynd-preference");
    const fs::path folder = dir / "config";
    fs::create_directories(folder);
    put(folder / "experimental-ui.json", kCustom);
    put(folder / "alpha-ui-launch-reset", "");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        auto built = prepare(folder, {false, std::nullopt, true}, "");
        const std::string answer = built ? std::string("ok") : built.error();
        (void)!::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become another user";
    EXPECT_EQ(answer, "Could not create " + (folder / "experimental-ui.json.partial").string() + ": Permission denied");
    EXPECT_EQ(slurp(folder / "experimental-ui.json"), kCustom);
}

TEST(PreferenceState, ResetSavesTheDefaultAndClearsBothLaunchSlots) {
    wynd::testing::TempDir dir("wynd-preference");
    put(dir / "experimental-ui.json", kCustom);
    put(dir / "alpha-ui-launch-reset", "");
    auto built = prepare(dir.path(), {false, std::nullopt, true}, "");
    ASSERT_TRUE(built);
    auto& preference = **built;
    if (auto staged = preference.staged_launch.lock()) **staged = context::read_url("https://ud.zoded.app/cobalt/");
    auto snapshot = preference.reset_to();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(to_json(*snapshot).dump(), R"({"enabled":false,"selected":"lantern","phase":"off","url":""})");
    EXPECT_EQ(slurp(dir / "experimental-ui.json"), kDefaultFile);
    EXPECT_FALSE(**preference.staged_launch.lock());
    EXPECT_FALSE(**preference.pending_launch.lock());

    preference.state.poison();
    auto refused = preference.reset_to();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Zoded UD state unavailable");
}

TEST(PreferenceState, SnapshotKeysFollowTheirOrderAndLeaveOutAMissingError) {
    EXPECT_EQ(to_json(snapshot_of(State{Skin::custom, "https://a.b/", true, std::nullopt})).dump(),
              R"({"enabled":true,"selected":"custom","phase":"active","url":"https://a.b/"})");
    EXPECT_EQ(to_json(snapshot_of(State{std::nullopt, "", false, "Boom"})).dump(),
              R"({"enabled":true,"selected":null,"phase":"failed","url":"","error":"Boom"})");
    EXPECT_EQ(failed_state(State{Skin::custom, "https://a.b/", true, std::nullopt}, "Gone"),
              (State{Skin::lantern, "https://a.b/", false, "Gone"}));
}

// Through the application: the configuration folder, the environment's
// WYND_DEFAULT_SKIN, the managed state and its readers.
TEST(PreferenceInstall, ManagesTheStateReadFromTheConfigurationFolder) {
    wynd::testing::TempDir dir("wynd-preference");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::setenv("WYND_DEFAULT_SKIN", "1", 1);
    wynd::testing::HeadlessApp harness;
    ASSERT_NO_THROW(harness.start_app());
    const auto app = *harness.app;
    const fs::path folder = dir / "com.wynd.desktop";
    fs::create_directories(folder);
    put(folder / "experimental-ui.json", kCustom);
    put(folder / "alpha-ui-launch-reset", "");
    EXPECT_FALSE(is_active(app));
    EXPECT_FALSE(current(app));
    EXPECT_FALSE(has_staged_launch(app));
    ASSERT_TRUE(install(app, "lantern-script"));
    ::unsetenv("WYND_DEFAULT_SKIN");
    auto snapshot = read(app);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->phase, "off");
    EXPECT_EQ(snapshot->selected, Skin::custom);
    EXPECT_EQ(default_script(app), "lantern-script");
    EXPECT_FALSE(is_active(app));
    app.state<Experimental>().state.poison();
    EXPECT_FALSE(is_active(app));
    EXPECT_EQ(read(app).error(), "Zoded UD state unavailable");
}

// The command line's exact "--default-skin" forces Lantern; anything like it
// does not. (Last in this file: the noted argument stays for the process.)
TEST(PreferenceInstall, TheDefaultSkinArgumentForcesLantern) {
    wynd::testing::TempDir dir("wynd-preference");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::unsetenv("WYND_DEFAULT_SKIN");
    const fs::path folder = dir / "com.wynd.desktop";
    fs::create_directories(folder);
    put(folder / "experimental-ui.json", kCustom);
    put(folder / "alpha-ui-launch-reset", "");
    const char* near_misses[] = {"wynd-desktop", "--default-skin=1", "--Default-skin", "-default-skin"};
    note_arguments(4, near_misses);
    {
        wynd::testing::HeadlessApp built;
        ASSERT_NO_THROW(built.start_app());
        ASSERT_TRUE(install(*built.app, ""));
        EXPECT_EQ(read(*built.app)->selected, Skin::lantern) << "a launch waits: nothing forced it";
    }
    const char* exact[] = {"wynd-desktop", "--relaunch-activate", "--default-skin"};
    note_arguments(3, exact);
    wynd::testing::HeadlessApp built;
    ASSERT_NO_THROW(built.start_app());
    ASSERT_TRUE(install(*built.app, ""));
    EXPECT_EQ(to_json(*read(*built.app)).dump(),
              R"({"enabled":true,"selected":"custom","phase":"off","url":"https://ud.zoded.app/cobalt/?theme=dark"})");
    EXPECT_EQ(slurp(folder / "experimental-ui.json"), written(true, nullptr, "\"custom\"", "https://ud.zoded.app/cobalt/?theme=dark"));
}

}  // namespace
}  // namespace wynd::skin
