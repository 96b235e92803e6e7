// Choosing the update channel: the refusals in order, the file written
// before the state changes, and the offer dropped only on a real change.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <mutex>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "backends/headless/headless.hpp"
#include "common/listening_page.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/eligibility.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

namespace fs = std::filesystem;

nlohmann::ordered_json registry() {
    auto channel = [](const char* name, const char* floor) {
        return nlohmann::ordered_json{{"updates",
                               {{"endpoint", std::string("https://updates.example/v1/") + name + "/latest.json"},
                                {"canonicalVersionFloor", floor}}}};
    };
    return {{"channels",
             {{"dev", nlohmann::ordered_json::object()},
              {"nightly", channel("nightly", "0.1.3-nightly.0")},
              {"beta", channel("beta", "0.1.3-beta.0")},
              {"stable", channel("stable", "0.1.4")}}}};
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ChannelChoice, SelectChannel) {
    struct Case {
        const char* name;
        std::string build_channel = "stable";
        Preference stored{"stable", false, false};
        std::string channel;
        bool blocked = false;
        bool installing = false;
        bool unwritable = false;
        bool no_config = false;       // the configuration folder cannot be found
        bool no_updates_object = false;  // the registry's "beta" has no `updates`
        bool poisoned = false;
        std::optional<std::string> error;
        std::optional<std::string> written;  // the file afterwards
        bool offer_dropped = false;
    };
    const Case cases[] = {
        {.name = "a new channel", .channel = "beta",
         .written = R"({"selected":"beta","pending":false,"explicit":true})", .offer_dropped = true},
        {.name = "the same channel, now explicit", .channel = "stable",
         .written = R"({"selected":"stable","pending":false,"explicit":true})"},
        {.name = "the same explicit channel", .stored = {"beta", false, true}, .channel = "beta"},
        {.name = "blocked", .channel = "beta", .blocked = true,
         .error = "An update is required to continue using Wynd."},
        {.name = "a build without updates", .build_channel = "dev", .channel = "beta",
         .error = "Automatic updates are unavailable in this build."},
        {.name = "Nightly without the grant", .channel = "nightly", .error = "This release channel is unavailable."},
        {.name = "an unknown channel", .channel = "dev", .error = "This release channel is unavailable."},
        {.name = "during an installation", .channel = "beta", .installing = true,
         .error = "Wait for the current update installation to finish."},
        {.name = "the file cannot be written", .channel = "beta", .unwritable = true, .error = ""},
        {.name = "no configuration folder", .channel = "beta", .no_config = true, .error = ""},
        {.name = "a channel without an updates object", .channel = "beta", .no_updates_object = true,
         .error = "This release channel is unavailable."},
        {.name = "an unusable state lock", .channel = "beta", .poisoned = true, .error = "Cannot read update state."},
    };
    std::mutex checks_mutex;
    std::vector<update_enforcement::Trigger> checks;
    update_enforcement::set_background_check_for_testing([&](update_enforcement::Trigger trigger) {
        std::lock_guard lock(checks_mutex);
        checks.push_back(trigger);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir("wynd-channel");
        testing::ListeningPage page;
        auto app = page.app();
        page.listen(std::string(UPDATE_CHANNEL_EVENT));
        page.listen(std::string(update_enforcement::UPDATE_STATE_EVENT));
        {
            std::lock_guard lock(checks_mutex);
            checks.clear();
        }
        auto table = registry();
        if (c.no_updates_object) table["channels"]["beta"].erase("updates");
        Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(table);
        environment.build_channel = c.build_channel;
        environment.running_version = "1.3.0";
        environment.preference_path = dir.path() / "config" / "update-channel.json";
        const char* config_home = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (c.no_config) {
            environment.preference_path.clear();
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("HOME");
        }
        if (c.unwritable) {
            std::ofstream(dir.path() / "config") << "a file where the folder should be";
        }
        auto updates = Updates::with_preference(c.stored, environment);
        {
            auto state = updates.state().lock();
            (*state)->offer = ReleaseRecord{"1.4.0", std::nullopt, std::nullopt, "https://x/a", "s"};
            (*state)->installing = c.installing;
        }
        app.manage<Updates>(updates);
        app.manage<update_enforcement::Enforcement>();
        app.state<update_enforcement::Enforcement>().blocked.store(c.blocked);
        if (c.poisoned) updates.state().poison();
        const auto generation = updates.generation();

        auto reply = select_channel(app, c.channel);
        if (config_home) ::setenv("XDG_CONFIG_HOME", config_home, 1);
        if (home) ::setenv("HOME", home, 1);
        const auto events = page.take_events();
        // The check is a detached task: wait for it where one is expected.
        std::vector<update_enforcement::Trigger> started;
        for (int i = 0; i < (c.offer_dropped ? 1000 : 4); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard lock(checks_mutex);
            started = checks;
            if (!started.empty()) break;
        }
        if (c.error) {
            ASSERT_FALSE(reply);
            if (!c.error->empty()) {
                EXPECT_EQ(reply.error(), *c.error);
            }
            EXPECT_TRUE(events.empty()) << "a refused choice told the pages";
            EXPECT_TRUE(started.empty()) << "a refused choice started a check";
            if (c.poisoned) continue;
            EXPECT_EQ((*updates.state().lock())->preference, c.stored) << "a refused choice changed the state";
            EXPECT_TRUE((*updates.state().lock())->offer);
            EXPECT_FALSE(read_file(environment.preference_path)) << "a refused choice wrote the file";
            continue;
        }
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->selected, c.channel);
        EXPECT_EQ(reply->installed, "stable");
        EXPECT_EQ(reply->installer_url, "https://updates.example/v1/" + c.channel + "/latest.dmg");
        EXPECT_EQ(read_file(environment.preference_path), c.written);
        EXPECT_EQ((*updates.state().lock())->preference.selected, c.channel);
        EXPECT_TRUE((*updates.state().lock())->preference.explicit_choice);
        EXPECT_EQ(!(*updates.state().lock())->offer, c.offer_dropped);
        EXPECT_EQ(updates.generation() != generation, c.offer_dropped);
        // A real change resets the pages' update state to "checking", tells
        // the pages the new channel state and starts a requested check.
        const auto snapshot = update_enforcement::snapshot(app);
        EXPECT_EQ(snapshot.phase, c.offer_dropped ? "checking" : "idle");
        if (c.offer_dropped) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0]["event"], std::string(update_enforcement::UPDATE_STATE_EVENT));
            EXPECT_EQ(events[0]["payload"], snapshot.to_json());
            EXPECT_EQ(events[1]["event"], std::string(UPDATE_CHANNEL_EVENT));
            EXPECT_EQ(events[1]["payload"], reply->to_json());
            EXPECT_EQ(started, std::vector{update_enforcement::Trigger::requested});
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(started.empty());
        }
    }
    update_enforcement::set_background_check_for_testing({});
}

// The account's Nightly grant applied to the stored choice: losing it moves a
// Nightly selection to Beta, an unknown grant withdraws the Nightly offer,
// and every call in a build with updates tells the pages to re-read.
TEST(ChannelChoice, NightlyEligibility) {
    using enum NightlyEligibility;
    const Preference nightly{"nightly", false, true};
    const Preference stable{"stable", false, false};
    const std::string beta_file = R"({"selected":"beta","pending":false,"explicit":true})";
    struct Case {
        const char* name;
        NightlyEligibility grant;
        Preference stored;
        bool installing = false;
        bool updates_off = false;     // the build channel has no `updates` object
        bool unwritable = false;      // a file where the configuration folder should be
        bool beta_unavailable = false;  // the registry's "beta" has no `updates`
        std::optional<std::string> written;  // the preference file afterwards
        bool withdrawn = false;               // offer retired, pages' state reset to "idle"
        std::string log;                      // the diagnostics line, when one is written
        bool event = true;                    // `wynd://update-channel` with null
    };
    const Case cases[] = {
        {.name = "grant lost with Nightly selected", .grant = not_granted, .stored = nightly, .written = beta_file,
         .withdrawn = true},
        {.name = "grant lost with Stable selected", .grant = not_granted, .stored = stable},
        {.name = "grant not yet known with Nightly selected", .grant = undecided, .stored = nightly, .withdrawn = true},
        {.name = "grant not yet known with Stable selected", .grant = undecided, .stored = stable},
        {.name = "grant held with Nightly selected", .grant = granted, .stored = nightly},
        {.name = "grant lost during an installation", .grant = not_granted, .stored = nightly, .installing = true,
         .log = "could not save Beta enrollment: Wait for the current update installation to finish."},
        {.name = "grant not yet known during an installation", .grant = undecided, .stored = nightly,
         .installing = true},
        {.name = "a build without updates", .grant = not_granted, .stored = nightly, .updates_off = true,
         .event = false},
        {.name = "grant lost and the file cannot be written", .grant = not_granted, .stored = nightly,
         .unwritable = true, .log = "could not save Beta enrollment: "},
        {.name = "grant lost and Beta has no updates", .grant = not_granted, .stored = nightly,
         .beta_unavailable = true, .log = "could not save Beta enrollment: This release channel is unavailable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir("wynd-eligibility");
        testing::ListeningPage page;
        auto app = page.app();
        auto table = registry();
        if (c.updates_off) table["channels"]["stable"].erase("updates");
        if (c.beta_unavailable) table["channels"]["beta"].erase("updates");
        Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(table);
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.preference_path = dir.path() / "config" / "update-channel.json";
        if (c.unwritable) std::ofstream(dir.path() / "config") << "a file where the folder should be";
        auto updates = Updates::with_preference(c.stored, environment);
        {
            auto state = updates.state().lock();
            (*state)->offer = ReleaseRecord{"1.4.0-nightly.2", std::nullopt, std::nullopt, "https://x/a", "s"};
            (*state)->offer_check = 3;
            (*state)->installing = c.installing;
        }
        app.manage<Updates>(updates);
        app.manage<update_enforcement::Enforcement>();
        {
            auto held = app.state<update_enforcement::Enforcement>().snapshot.lock();
            auto& s = **held;
            s.phase = "ready";
            s.checked = true;
            s.version = "1.4.0-nightly.2";
            s.downloaded = 900;
            s.total = 900;
        }
        const auto before = update_enforcement::snapshot(app);
        const auto generation = updates.generation();
        page.listen(std::string(UPDATE_CHANNEL_EVENT));
        page.listen(std::string(update_enforcement::UPDATE_STATE_EVENT));
        std::string logged;
        {
            testing::StderrCapture capture;
            nightly_eligibility(app, c.grant);
            logged = capture.text();
        }
        const auto events = page.take_events();

        EXPECT_EQ(read_file(environment.preference_path), c.written);
        const auto preference = (*updates.state().lock())->preference;
        EXPECT_EQ(preference, c.written ? (Preference{"beta", false, true}) : c.stored);
        EXPECT_EQ(!(*updates.state().lock())->offer, c.withdrawn);
        EXPECT_EQ(updates.generation(), generation + (c.withdrawn ? 1 : 0));
        const auto after = update_enforcement::snapshot(app);
        std::vector<shell::Json> expected_events;
        if (c.withdrawn) {
            auto reset = before;
            update_enforcement::offer_withdrawn(reset, "idle");
            EXPECT_EQ(after, reset);
            EXPECT_EQ(after.phase, "idle");
            EXPECT_FALSE(after.version);
            expected_events.push_back({{"event", std::string(update_enforcement::UPDATE_STATE_EVENT)}, {"payload", after.to_json()}});
        } else {
            EXPECT_EQ(after, before);
        }
        if (c.event) expected_events.push_back({{"event", std::string(UPDATE_CHANNEL_EVENT)}, {"payload", nullptr}});
        EXPECT_EQ(events, expected_events);
        if (c.log.empty()) {
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_EQ(logged.rfind("Wynd updater: " + c.log, 0), 0u) << logged;
            EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        }
    }
}

TEST(ChannelChoice, ChannelStateJson) {
    ChannelState state{"stable", "beta", true, "https://u/v1/beta/latest.dmg",
                       {{"stable", "Stable", true}, {"beta", "Beta", true}, {"nightly", "Nightly", false}}};
    EXPECT_EQ(state.to_json().dump(),
              R"({"installed":"stable","selected":"beta","pending":true,"installerUrl":"https://u/v1/beta/latest.dmg",)"
              R"("options":[{"id":"stable","name":"Stable","available":true},{"id":"beta","name":"Beta","available":true},)"
              R"({"id":"nightly","name":"Nightly","available":false}]})");
    state.installer_url.reset();
    EXPECT_NE(state.to_json().dump().find(R"("installerUrl":null)"), std::string::npos);
}

}  // namespace
}  // namespace wynd::updater
