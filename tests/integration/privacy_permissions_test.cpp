// Accessibility, Automation and folder access against the headless privacy
// model and the real file system, with their facts as the runtime stand-in
// reads them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <future>

#include "base/clock.hpp"
#include "integration/support/permission_app.hpp"
#include "permissions/permission_telemetry/facts.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using Json = shell::Json;
using Lines = std::vector<std::string>;

const std::string GUIDE_SCRIPT = "window.dispatchEvent(new Event('wynd:accessibility-guide'));";

// Waits for `running` while the main thread serves the desktop.
template <class T>
T serve_until(PermissionApp& t, std::future<T>& running) {
    while (running.wait_for(0ms) != std::future_status::ready) t.app->turn_loop_for(2ms);
    return running.get();
}

int guides(PermissionApp& t, const char* label) {
    int count = 0;
    for (const auto& entry : t.desktop->take_evaluations(label))
        if (entry.value("script", "") == GUIDE_SCRIPT) ++count;
    return count;
}

// ---- Accessibility -----------------------------------------------------------

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.app->create_window({.label = "overlay", .url = OWN_PAGE}));
        t.app->turn_loop_for(10ms);
        t.desktop->privacy().set_accessibility_trusted(false);
        t.desktop->privacy().set_prompt_answer(false);
        (void)t.desktop->take_evaluations("overlay");
    }
    void TearDown() override {
        accessibility::WATCH_GEN.fetch_add(1);  // ends a watch still running
        base::set_default_clock(nullptr);
    }
    // Installs the test clock before a watch starts.
    void manual_time() { base::set_default_clock(&clock); }
    // The watch's checks so far: each asks for the frontmost application.
    int checks() { return t.desktop->privacy().counts().frontmost_queries; }
    // Lets the watch's pauses pass until `done` holds (at most a few seconds
    // of real time); a pause that had not begun yet is simply waited again.
    bool pass_time_until(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            clock.advance(250ms);
            std::this_thread::sleep_for(1ms);
            t.app->turn_loop_for(1ms);
        }
        return done();
    }
    // Lets a while pass in which a watch still running would check again.
    void pass_a_while() {
        for (int i = 0; i < 40; ++i) {
            clock.advance(250ms);
            std::this_thread::sleep_for(1ms);
            t.app->turn_loop_for(1ms);
        }
    }
    std::expected<Json, accessibility::Error> operate_served(const char* word) {
        auto running = std::async(std::launch::async, [&] { return accessibility::operate(*t.app, word); });
        return serve_until(t, running);
    }

    PermissionApp t;
    base::ManualClock clock;
};

TEST_F(Accessibility, ConcurrentFirstRequestsShowOnePrompt) {
    std::vector<std::future<std::expected<Json, accessibility::Error>>> requests;
    for (int i = 0; i < 4; ++i)
        requests.push_back(std::async(std::launch::async, [&] { return accessibility::operate(*t.app, "request"); }));
    for (auto& request : requests) {
        auto answer = serve_until(t, request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->dump(), R"({"permission":"notGranted"})");
    }
    EXPECT_EQ(t.desktop->privacy().counts().accessibility_prompts, 1);
    EXPECT_EQ(t.desktop->workspace().opened_outside().size(), 3u) << "the others open the pane";
}

TEST_F(Accessibility, TheWatchSendsOneGuideWhenSystemSettingsComesToTheFront) {
    manual_time();
    ASSERT_TRUE(operate_served("request"));
    ASSERT_TRUE(pass_time_until([&] { return checks() >= 3; }));
    EXPECT_EQ(guides(t, "overlay"), 0);
    t.desktop->privacy().set_frontmost("com.apple.systempreferences");
    int guided = 0;
    ASSERT_TRUE(pass_time_until([&] { return (guided += guides(t, "overlay")) > 0; }));
    int at_guide = checks();
    pass_a_while();
    EXPECT_EQ(guided + guides(t, "overlay"), 1);
    EXPECT_EQ(checks(), at_guide) << "the watch has ended";
}

TEST_F(Accessibility, TheWatchEndsWithoutAGuideOnTrust) {
    manual_time();
    ASSERT_TRUE(operate_served("request"));
    ASSERT_TRUE(pass_time_until([&] { return checks() >= 2; }));
    t.desktop->privacy().set_accessibility_trusted(true);
    t.desktop->privacy().set_frontmost("com.apple.systempreferences");
    pass_a_while();
    EXPECT_EQ(guides(t, "overlay"), 0) << "trusted: the watch ends silently";
}

TEST_F(Accessibility, TheWatchStopsAfter120Checks) {
    manual_time();
    ASSERT_TRUE(operate_served("request"));
    ASSERT_TRUE(pass_time_until([&] { return checks() >= 120; }));
    t.desktop->privacy().set_frontmost("com.apple.systempreferences");
    pass_a_while();
    EXPECT_EQ(checks(), 120);
    EXPECT_EQ(guides(t, "overlay"), 0);
}

TEST_F(Accessibility, ASecondRequestOpensThePaneAndGuidesAtOnceEndingTheWatch) {
    manual_time();
    ASSERT_TRUE(operate_served("request"));
    ASSERT_TRUE(pass_time_until([&] { return checks() >= 2; }));
    auto second = operate_served("request");
    ASSERT_TRUE(second);
    EXPECT_EQ(t.desktop->workspace().opened_outside(), std::vector<std::string>{std::string(accessibility::SETTINGS_URL)});
    EXPECT_EQ(guides(t, "overlay"), 1);
    EXPECT_EQ(t.desktop->privacy().counts().accessibility_prompts, 1);
    int at_second = checks();
    t.desktop->privacy().set_frontmost("com.apple.systempreferences");
    pass_a_while();
    EXPECT_EQ(guides(t, "overlay"), 0) << "the first watch saw the newer generation";
    EXPECT_LE(checks(), at_second + 1);
}

TEST_F(Accessibility, TheGuideGoesToTheOverlayElseMainElseNowhere) {
    ASSERT_TRUE(t.app->create_window({.label = "main", .url = OWN_PAGE}));
    t.app->turn_loop_for(10ms);
    (void)t.desktop->take_evaluations("main");
    ASSERT_TRUE(operate_served("openSettings"));
    EXPECT_EQ(guides(t, "overlay"), 1);
    EXPECT_EQ(guides(t, "main"), 0);
    ASSERT_TRUE(t.desktop->close_window("overlay"));
    ASSERT_TRUE(operate_served("openSettings"));
    EXPECT_EQ(guides(t, "main"), 1);
    ASSERT_TRUE(t.desktop->close_window("main"));
    auto alone = operate_served("openSettings");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->dump(), R"({"permission":"notGranted"})");
}

TEST_F(Accessibility, ATrustedProcessSendsNoGuide) {
    t.desktop->privacy().set_accessibility_trusted(true);
    for (const char* word : {"request", "openSettings"}) {
        auto answer = operate_served(word);
        ASSERT_TRUE(answer) << word;
        EXPECT_EQ(answer->dump(), R"({"permission":"granted"})");
    }
    EXPECT_EQ(guides(t, "overlay"), 0);
    EXPECT_EQ(t.desktop->workspace().opened_outside().size(), 1u) << "openSettings still opens the pane";
    EXPECT_EQ(t.desktop->privacy().counts().accessibility_prompts, 0);
}

// ---- Automation --------------------------------------------------------------

TEST(Automation, EachStatusCodeAnswersWithTheRememberedAnswer) {
    struct Case {
        std::int32_t code;
        const char* word;
        std::string answer;
    };
    const std::uint64_t at = 1'700'000'000'123;
    const std::string when = std::to_string(at);
    const Case cases[] = {
        {0, "read", R"({"ok":{"target":"photoshop","bundleId":"com.adobe.Photoshop","permission":"granted","running":true,"checkedAt":)" + when + "}}"},
        {-1743, "request", R"({"ok":{"target":"photoshop","bundleId":"com.adobe.Photoshop","permission":"denied","running":true,"checkedAt":)" + when + "}}"},
        {-1744, "read", R"({"ok":{"target":"photoshop","bundleId":"com.adobe.Photoshop","permission":"undecided","running":true,"checkedAt":)" + when + "}}"},
        {-600, "request", R"({"ok":{"target":"photoshop","bundleId":"com.adobe.Photoshop","permission":"unknown","running":false}})"},
        {-50, "read", R"({"err":{"kind":"request","message":"macOS could not check Automation access (-50).","code":-50}})"},
    };
    base::set_wall_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(at)));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.code);
        PermissionApp t;
        t.desktop->privacy().set_automation("com.adobe.Photoshop", row.code);
        EXPECT_EQ(t.call(std::string("automation_") + row.word, {{"target", "com.adobe.Photoshop"}}).dump(), row.answer);
        EXPECT_EQ(t.lines().size(), 1u);
        EXPECT_FALSE(automation::REQUESTING.load());
    }
    base::set_wall_time(std::nullopt);
}

TEST(Automation, ARememberedAnswerSurvivesTheTargetQuitting) {
    PermissionApp t;
    base::set_wall_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(5000)));
    t.desktop->privacy().set_automation("com.adobe.illustrator", 0);
    (void)t.call("automation_read", {{"target", "illustrator"}});
    base::set_wall_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(9000)));
    t.desktop->privacy().set_automation("com.adobe.illustrator", -600);
    EXPECT_EQ(t.call("automation_read", {{"target", "illustrator"}}).dump(),
              R"({"ok":{"target":"illustrator","bundleId":"com.adobe.illustrator","permission":"granted","running":false,"checkedAt":5000}})");
    // A failed check reports the remembered permission, with the error kind.
    t.desktop->privacy().set_automation("com.adobe.illustrator", -1);
    (void)t.lines();
    (void)t.call("automation_read", {{"target", "illustrator"}});
    EXPECT_EQ(t.lines(), Lines{R"({"fact":{"action":"read","bundleId":null,"errorKind":"request","event":"checked","permission":"automation","status":"granted","target":"com.adobe.illustrator"},"type":"permission"})"});
    base::set_wall_time(std::nullopt);
}

TEST(Automation, ASecondAskingCheckFailsWhileTheFirstWaitsForTheUser) {
    PermissionApp t;
    auto& privacy = t.desktop->privacy();
    privacy.set_automation("com.adobe.InDesign", -1744);
    auto first = std::async(std::launch::async, [&] { return automation::operate(*t.app, "request", "indesign"); });
    while (privacy.counts().automation_waiting == 0) std::this_thread::sleep_for(1ms);
    auto second = automation::operate(*t.app, "request", "photoshop");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_json().dump(),
              R"({"kind":"request","message":"An Automation request is already waiting for an answer. Answer the macOS prompt, then check access again."})");
    auto reading = automation::operate(*t.app, "read", "indesign");
    ASSERT_TRUE(reading) << "checks without asking run meanwhile";
    EXPECT_EQ((*reading)["permission"], "undecided");
    privacy.answer_automation("com.adobe.InDesign", 0);
    auto answered = first.get();
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["permission"], "granted");
    EXPECT_FALSE(automation::REQUESTING.load());
    EXPECT_EQ(privacy.counts().automation_prompts, 1);
}

TEST(Automation, OpenSettingsNeverAsksAndInvalidCallsSendNoFact) {
    PermissionApp t;
    t.desktop->privacy().set_automation("com.adobe.Photoshop", -1744);
    EXPECT_EQ(t.call("automation_open_settings", {{"target", "photoshop"}})["ok"]["permission"], "undecided");
    EXPECT_EQ(t.desktop->privacy().counts().automation_prompts, 0);
    EXPECT_EQ(t.desktop->workspace().opened_outside(), std::vector<std::string>{std::string(automation::SETTINGS_URL)});
    EXPECT_EQ(t.lines().size(), 1u);
    EXPECT_EQ(t.call("automation_read", {{"target", "Photoshop"}}).dump(),
              R"({"err":{"kind":"input","message":"Wynd does not control this app."}})");
    EXPECT_FALSE(automation::operate(*t.app, "disable", "photoshop"));
    EXPECT_EQ(t.lines(), Lines{});
    t.desktop->workspace().set_answer(false);
    EXPECT_EQ(t.call("automation_open_settings", {{"target", "photoshop"}}).dump(),
              R"({"err":{"kind":"settings","message":"System Settings could not be opened."}})");
}

// ---- Folder access -----------------------------------------------------------

class FolderAccess : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        if (home) saved_home = home;
        ::setenv("HOME", dir.path().c_str(), 1);
        for (const char* name : {"Desktop", "Documents", "Downloads"}) std::filesystem::create_directory(dir / name);
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    }
    void TearDown() override {
        if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
        base::set_wall_time(std::nullopt);
    }
    Json request(const char* folder, const char* command = "folder_access_request") {
        return t.call(command, {{"folder", folder}});
    }

    TempDir dir{"wynd-home"};
    std::optional<std::string> saved_home;
    PermissionApp t;
};

TEST_F(FolderAccess, AGrantIsRememberedAndADeletedFolderKeepsIt) {
    base::set_wall_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(42'000)));
    EXPECT_EQ(request("documents").dump(), R"({"ok":{"folder":"documents","permission":"granted","checkedAt":42000}})");
    EXPECT_EQ(request("documents", "folder_access_read").dump(),
              R"({"ok":{"folder":"documents","permission":"granted","checkedAt":42000}})");
    std::filesystem::remove(dir / "Documents");
    EXPECT_EQ(request("documents").dump(),
              R"({"err":{"kind":"missing","message":"Wynd can't find your Documents folder."}})");
    EXPECT_EQ(request("documents", "folder_access_read")["ok"]["permission"], "granted");
    std::ofstream(dir / "Documents") << "a file";
    auto file = request("documents");
    EXPECT_EQ(file["err"]["kind"], "request");
    EXPECT_EQ(file["err"]["message"], "Wynd could not open Documents: Not a directory");
    auto lines = t.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], R"({"fact":{"action":"request","bundleId":null,"errorKind":"missing","event":"checked","folder":"documents","permission":"files_and_folders","status":"granted"},"type":"permission"})");
}

TEST_F(FolderAccess, ASecondDenialOpensThePaneOnce) {
    folder_access::set_refused_paths({dir / "Desktop"});
    EXPECT_EQ(request("desktop")["ok"]["permission"], "denied");
    EXPECT_EQ(t.desktop->workspace().opened_outside(), std::vector<std::string>{});
    EXPECT_EQ(request("desktop")["ok"]["permission"], "denied");
    EXPECT_EQ(t.desktop->workspace().opened_outside(), std::vector<std::string>{std::string(folder_access::SETTINGS_URL)});
    // Granted, then denied: nothing is opened.
    folder_access::set_refused_paths({});
    EXPECT_EQ(request("downloads")["ok"]["permission"], "granted");
    folder_access::set_refused_paths({dir / "Downloads"});
    EXPECT_EQ(request("downloads")["ok"]["permission"], "denied");
    EXPECT_EQ(t.desktop->workspace().opened_outside().size(), 1u);
}

TEST_F(FolderAccess, ARealPermissionRefusalIsARequestError) {
    // EACCES comes from the folder's mode: a user without rights on it.
    std::filesystem::permissions(dir / "Downloads", std::filesystem::perms::none);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    if (::geteuid() == 0) ASSERT_EQ(::chown((dir / "Downloads").c_str(), 65534, 65534), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        DIR* opened = ::opendir((dir / "Downloads").c_str());
        int error = opened ? 0 : errno;
        auto outcome = folder_access::reading(folder_access::Folder::downloads, error);
        std::string text = outcome ? *outcome : outcome.error().kind + "|" + outcome.error().message;
        (void)!::write(pipe_ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::permissions(dir / "Downloads", std::filesystem::perms::owner_all);
    EXPECT_EQ(text, "request|Wynd could not open Downloads: Permission denied");
}

TEST_F(FolderAccess, AnUnknownFolderFailsBeforeThePageCheck) {
    PermissionApp t(false);
    auto reply = t.call("folder_access_read", {{"folder", "Music"}}, "main", "https://elsewhere.example/");
    ASSERT_TRUE(reply.contains("err"));
    ASSERT_TRUE(reply["err"].is_string()) << reply.dump();
    EXPECT_NE(reply["err"].get<std::string>().find("unknown variant `Music`, expected one of `desktop`, `documents`, `downloads`"),
              std::string::npos)
        << reply.dump();
    EXPECT_EQ(t.lines(), Lines{});
}

}  // namespace
}  // namespace wynd::testing
