// The newer-store refusal: the version it needs, the switch prompt, the
// alert's texts and buttons, the folder "Show files" opens, and the first
// refusal winning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/startup_alert/choose.hpp"
#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "main/startup/quit_restart.hpp"
#include "runtime/desktop.hpp"
#include "runtime/refusal.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/alert.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/newer_store/texts.hpp"

namespace wynd::newer_store {
namespace {

namespace fs = std::filesystem;
using Pair = std::pair<std::uint64_t, std::uint64_t>;

TEST(NewerStore, NeededLine) {
    const std::pair<const char*, std::optional<Pair>> cases[] = {
        {"1.2", Pair{1, 2}},   {"+1.2", Pair{1, 2}},        {"1.+2", Pair{1, 2}},
        {"0.0", Pair{0, 0}},   {"18446744073709551615.7", Pair{18446744073709551615ull, 7}},
        {"1.2.3", {}},         {"1.", {}},                  {".2", {}},
        {"1", {}},             {"-1.2", {}},                {"a.b", {}},
        {"18446744073709551616.0", {}},                     {"+.2", {}},
        {"1.2 ", {}},          {"", {}},                    {"++1.2", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(needed_line(std::string(text)), expected);
    }
    EXPECT_EQ(needed_line(std::nullopt), std::nullopt);
}

TEST(NewerStore, SwitchPrompt) {
    auto beta = switch_prompt("beta", *version_numbers("1.4.0-beta.3"));
    EXPECT_EQ(beta, (Prompt{"Switch to Wynd Beta?",
                            "Wynd Beta 1.4.0 can open your projects, and your current update channel has no version "
                            "that can. Wynd will get Beta updates from now on.",
                            "Switch to Beta", "Cancel"}));
    const std::pair<const char*, const char*> labels[] = {
        {"dev", "Development"}, {"nightly", "Nightly"}, {"stable", "Stable"}, {"canary", "Stable"},
        {"Beta", "Stable"},     {"beta ", "Stable"},
    };
    for (const auto& [channel, label] : labels) {
        EXPECT_EQ(switch_prompt(channel, {2, 0, 1}).confirm, std::string("Switch to ") + label) << channel;
    }
}

TEST(NewerStore, AlertTextsAndButtons) {
    struct Case {
        Refusal refusal;
        bool development;
        bool other_copy;
        const char* detail;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt, "2.0"}, false, false,
         "Your projects were last opened in a newer version of Wynd. Needs Wynd 2.0 or later. Nothing has been changed.",
         {"Update Wynd", "Show files", "Quit"}},
        {{SavedBy{"1.4.0-beta.3", "beta"}, std::nullopt, "/h", std::nullopt}, true, true,
         "Your projects were last opened in a newer Wynd (Beta 1.4.0). Update to keep working. Nothing has been "
         "changed.",
         {"Update Wynd", "Open Wynd Beta", "Show files", "Try opening anyway", "Quit"}},
        {{SavedBy{"3.1.2", "stable"}, std::nullopt, std::nullopt, "3.1"}, false, true,
         "Your projects were last opened in a newer Wynd (3.1.2). Needs Wynd 3.1 or later. Nothing has been changed.",
         {"Update Wynd", "Open Wynd 3.1.2", "Show files", "Quit"}},
        // A channel this build does not know: generic headline, no other copy.
        {{SavedBy{"9.0.0", "canary"}, std::nullopt, std::nullopt, std::nullopt}, false, true,
         "Your projects were last opened in a newer version of Wynd. Update to keep working. Nothing has been "
         "changed.",
         {"Update Wynd", "Show files", "Quit"}},
        // A release build never offers the history copy, even with a history.
        {{SavedBy{"1.0.0", "nightly"}, "/f", "/h", "x"}, false, false,
         "Your projects were last opened in a newer Wynd (Nightly 1.0.0). Update to keep working. Nothing has been "
         "changed.",
         {"Update Wynd", "Show files", "Quit"}},
        {{SavedBy{"not-a-version", "dev"}, std::nullopt, std::nullopt, std::nullopt}, true, false,
         "Your projects were last opened in a newer version of Wynd. Update to keep working. Nothing has been "
         "changed.",
         {"Update Wynd", "Show files", "Quit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        auto plan = compose(c.refusal, c.other_copy ? std::optional<fs::path>("/Applications/Other.app") : std::nullopt,
                            c.development);
        EXPECT_EQ(plan.detail, c.detail);
        EXPECT_EQ(plan.titles(), c.buttons);
    }
}

TEST(NewerStore, EscapeAndAnAlertEndedWithoutAButtonQuit) {
    auto plan = compose({}, std::nullopt, true);
    const auto count = plan.buttons.size();
    using Kind = startup_alert::Response::Kind;
    EXPECT_EQ(plan.choice_at(startup_alert::answer_of({Kind::escape, 0}, count)).kind, Choice::Kind::quit);
    EXPECT_EQ(plan.choice_at(startup_alert::answer_of({Kind::closed, 0}, count)).kind, Choice::Kind::quit);
    EXPECT_EQ(plan.choice_at(startup_alert::answer_of({Kind::button, 0}, count)).kind, Choice::Kind::update);
    EXPECT_EQ(plan.choice_at(startup_alert::answer_of({Kind::button, 1}, count)).kind, Choice::Kind::show_files);
}

TEST(NewerStore, ShowFilesOpensOnlyAnExistingFolderThatIsNotABundle) {
    auto root = fs::temp_directory_path() / ("wynd-show-files-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "projects");
    fs::create_directories(root / "Other.app");
    std::ofstream(root / "file.txt") << "x";
    fs::create_directory_symlink(root / "Other.app", root / "link-to-bundle");
    const char* saved_home = std::getenv("HOME");
    std::string saved = saved_home ? saved_home : "";
    ::setenv("HOME", (root / "home").c_str(), 1);
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(root);

    const fs::path home = root / "home";
    const std::pair<std::optional<std::string>, fs::path> cases[] = {
        {(root / "projects").string(), fs::canonical(root / "projects")},
        {(root / "projects" / ".." / "projects").string(), fs::canonical(root / "projects")},
        {(root / "file.txt").string(), home},
        {(root / "missing").string(), home},
        {(root / "Other.app").string(), home},
        {(root / "link-to-bundle").string(), home},
        {std::string("relative"), home},
        // A relative path is not read against the working folder, even where
        // it names a folder there.
        {std::string("projects"), home},
        {std::nullopt, home},
    };
    for (const auto& [files, expected] : cases) {
        SCOPED_TRACE(files.value_or("(none)"));
        EXPECT_EQ(folder_to_show(files), expected);
    }
    fs::current_path(saved_cwd);
    ::setenv("HOME", "home", 1);
    EXPECT_EQ(folder_to_show(std::nullopt), std::nullopt) << "a relative HOME";
    ::unsetenv("HOME");
    EXPECT_EQ(folder_to_show(std::nullopt), std::nullopt);
    if (saved_home) ::setenv("HOME", saved.c_str(), 1);
    fs::remove_all(root);

    EXPECT_EQ(file_url("/home/a b/ü%"), "file:///home/a%20b/%C3%BC%25");
}

TEST(NewerStore, NotRefusedShowsNothingThenTheFirstRefusalWins) {
    bool asked = false;
    startup_alert::set_presenter([&](const startup_alert::Request&) {
        asked = true;
        return startup_alert::Response{};
    });
    ASSERT_FALSE(refused().has_value()) << "another test recorded a refusal first";
    EXPECT_FALSE(in_refused_state());

    Refusal first{SavedBy{"2.0.0", "stable"}, "/a", std::nullopt, "2.0"};
    Refusal second{SavedBy{"3.0.0", "beta"}, "/b", "/h", "3.0"};
    record(first);
    record(second);
    EXPECT_EQ(refused(), first);
    EXPECT_TRUE(in_refused_state());

    // A history copy open counts as not refused: the alert stays away.
    COPY.store(true);
    EXPECT_FALSE(in_refused_state());
    EXPECT_FALSE(asked);
    COPY.store(false);
    startup_alert::set_presenter(nullptr);
}

// "Show files" brings the alert back without bringing the application
// forward; Escape then quits in order.
TEST(NewerStore, AlertLoopsOnShowFilesAndEscapeQuits) {
    // The same refusal as the first-wins test records, whichever runs first.
    record(Refusal{SavedBy{"2.0.0", "stable"}, "/a", std::nullopt, "2.0"});
    ASSERT_TRUE(in_refused_state());
    // A home of its own: no installed or running copy is offered, and "Show
    // files" falls back to this folder.
    const fs::path home = fs::temp_directory_path() / ("wynd-alert-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const char* saved_home = std::getenv("HOME");
    const std::string saved = saved_home ? saved_home : "";
    ::setenv("HOME", home.c_str(), 1);
    testing::HeadlessApp harness;
    ASSERT_NO_THROW(harness.start_app());
    auto* headless = harness.desktop;
    auto& application = harness.application;
    auto& app = harness.app;
    auto created = Desktop::create(std::nullopt);
    ASSERT_TRUE(created);
    std::shared_ptr<Desktop> desktop(std::move(*created));
    // Expires once nothing holds the application any more.
    std::weak_ptr<Desktop> released = desktop;
    app->manage_shared<Desktop>(desktop);
    app->manage<Restart>();
    app->manage<Lifecycle>(app_lifecycle());

    std::vector<startup_alert::Request> shown;
    startup_alert::set_presenter([&](const startup_alert::Request& request) {
        shown.push_back(request);
        if (shown.size() == 1) return startup_alert::Response{startup_alert::Response::Kind::button, 1};
        return startup_alert::Response{startup_alert::Response::Kind::escape, 0};
    });
    EXPECT_TRUE(macos::show(*app));
    startup_alert::set_presenter(nullptr);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, "This version of Wynd is out of date");
    EXPECT_EQ(shown[0].detail,
              "Your projects were last opened in a newer Wynd (2.0.0). Needs Wynd 2.0 or later. Nothing has been "
              "changed.");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Update Wynd", "Show files", "Quit"}));
    EXPECT_TRUE(shown[0].bring_forward);
    EXPECT_FALSE(shown[1].bring_forward);
    EXPECT_EQ(shown[1].buttons, shown[0].buttons);
    // "/a" is not a folder here: the home folder was handed to the desktop.
    const auto requests = headless->workspace().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].operation, platform::OpenOperation::open);
    EXPECT_EQ(requests[0].operands, (std::vector<std::string>{home.string()}));
    if (saved_home) ::setenv("HOME", saved.c_str(), 1);
    fs::remove_all(home);

    // The quit runs on a thread of its own that holds the application until
    // it has asked the shell to exit, which is after it marked the process
    // exited. The test ends only once that thread let the application go, so
    // the application is never torn down on it while this process goes on or
    // exits.
    for (int i = 0; i < 500 && !desktop->exited.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(desktop->exited.load());
    EXPECT_TRUE(desktop->quit_requested.load());
    desktop.reset();
    app.reset();
    application.reset();
    for (int i = 0; i < 500 && !released.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(released.expired()) << "the quit thread still holds the application";
}

}  // namespace
}  // namespace wynd::newer_store
