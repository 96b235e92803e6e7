// Links opened with the application, on the headless desktop and an
// injectable clock: which link is taken, where it goes, how long it is held.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "interface/links/links.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "main/startup/quit_restart.hpp"
#include "overlay/displays/displays.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::links {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class OpenedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(app_.start_app());
        app().manage<Links>(clock_);
        // Set-up registers the display state before any link is delivered;
        // Lantern's window takes its page script from it.
        app().manage<displays::Displays>();
        // As set-up does: delivering a link or a response brings the
        // application forward through its Lifecycle.
        app().manage<Lifecycle>(app_lifecycle());
        app().manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
            "/nonexistent/experimental-ui.json", skin::State{}, "", std::nullopt));
    }
    void TearDown() override {
        skin::set_extra_origin(std::nullopt);
        skin::TRANSITIONING.store(false);
    }

    shell::AppHandle app() const { return *app_.app; }

    shell::WebviewWindow page(const std::string& label, const std::string& url) {
        if (auto existing = app().get_webview_window(label)) return *existing;
        shell::WindowConfig config;
        config.label = label;
        config.url = url;
        auto made = app().create_window(std::move(config));
        EXPECT_TRUE(made) << made.error();
        return *made;
    }
    shell::WebviewWindow lantern() { return page("window", app().page_url("/window.html")); }

    // The page's script listens to the link event, as its bridge's `read` does.
    void listen(const std::string& label) {
        auto url = app().get_webview_window(label)->url();
        auto answer = app_.desktop->invoke(label, *url, std::string(shell::EVENT_LISTEN_COMMAND),
                                       Json{{"event", "wynd://link"}, {"handler", 1}});
        ASSERT_TRUE(answer) << answer.error();
    }

    std::string read(const shell::WebviewWindow& caller) {
        auto answer = link_read(app(), caller);
        if (!answer) return "refused: " + answer.error();
        return answer->is_null() ? "null" : answer->get<std::string>();
    }

    // The link events the page received since the last call.
    std::vector<std::string> events(const std::string& label) {
        std::vector<std::string> urls;
        for (const auto& entry : app_.desktop->take_evaluations(label)) {
            if (entry.contains("event") && entry["event"] == "wynd://link") urls.push_back(entry["payload"].dump());
        }
        return urls;
    }

    void activate_remote() {
        auto held = app().state<skin::Experimental>().state.lock();
        (*held)->active = true;
        skin::set_extra_origin(std::string("https://ud.zoded.app"));
    }

    base::ManualClock clock_;
    testing::HeadlessApp app_;
};

TEST_F(OpenedLinks, OnlyTheLastAcceptedLinkOfAnEventIsKept) {
    opened(app(), {"wynd://first", "wynd://second/x?y=1", "https://example.com/", "unknown://z"});
    EXPECT_EQ(read(lantern()), "wynd://second/x?y=1");
    EXPECT_EQ(read(lantern()), "null");
}

TEST_F(OpenedLinks, ARetiredSchemeArrivesWithTheRunningOne) {
    opened(app(), {"wynd-beta://open/project?id=7#top"});
    EXPECT_EQ(read(lantern()), "wynd://open/project?id=7#top");
}

TEST_F(OpenedLinks, ALinkWaitsAtMostTwoMinutes) {
    opened(app(), {"wynd://a"});
    clock_.advance(120s);
    EXPECT_EQ(read(lantern()), "wynd://a");
    app().state<Links>().fields.lock().value()->listener.reset();
    opened(app(), {"wynd://b"});
    clock_.advance(121s);
    EXPECT_EQ(read(lantern()), "null");
}

TEST_F(OpenedLinks, AListeningPageGetsTheLinkAsAnEventUnlessASwitchRuns) {
    lantern();
    listen("window");
    EXPECT_EQ(read(lantern()), "null");  // now listening
    (void)events("window");
    opened(app(), {"wynd://now"});
    EXPECT_EQ(events("window"), std::vector<std::string>{R"({"url":"wynd://now"})"});
    EXPECT_EQ(read(lantern()), "null");  // delivered, not also kept

    skin::TRANSITIONING.store(true);
    opened(app(), {"wynd://during-switch"});
    skin::TRANSITIONING.store(false);
    EXPECT_TRUE(events("window").empty());
    EXPECT_EQ(read(lantern()), "wynd://during-switch");

    // A new document listens again only once it reads.
    page_loading(app(), "window");
    opened(app(), {"wynd://after-load"});
    EXPECT_TRUE(events("window").empty());
    EXPECT_EQ(read(lantern()), "wynd://after-load");
}

TEST_F(OpenedLinks, OnlyThePageShownMayRead) {
    lantern();
    auto overlay = page("overlay", app().page_url("/overlay.html"));
    EXPECT_EQ(read(overlay), "refused: Only the page shown may read Wynd's links.");
    auto stranger = page("other", "https://example.com/");
    EXPECT_EQ(read(stranger), "refused: Only Wynd's own pages may use this bridge.");

    activate_remote();
    auto remote = page("main", "https://ud.zoded.app/cobalt/");
    opened(app(), {"wynd://for-zoded"});
    EXPECT_EQ(read(lantern()), "refused: Only the active experimental UI may use this bridge.");
    listen("main");
    EXPECT_EQ(read(remote), "wynd://for-zoded");
    opened(app(), {"wynd://event"});
    EXPECT_EQ(events("main"), std::vector<std::string>{R"({"url":"wynd://event"})"});

    app().state<Links>().fields.poison();
    EXPECT_EQ(read(remote), "refused: Links unavailable");
}

TEST_F(OpenedLinks, WhileAnUpdateIsRequiredTheRecoveryComesForwardAndTheLinkIsLost) {
    app().manage<update_enforcement::Enforcement>();
    app().state<update_enforcement::Enforcement>().blocked.store(true);
    opened(app(), {"wynd://lost"});
    EXPECT_TRUE(app().get_webview_window("update-recovery"));
    app().state<update_enforcement::Enforcement>().blocked.store(false);
    EXPECT_EQ(read(lantern()), "null");
}

TEST_F(OpenedLinks, WithoutTheMainWindowsPageTheLinkIsKeptForIt) {
    // Lantern's window is made (hidden pages are built on demand) and the
    // link waits for its first read.
    opened(app(), {"wynd://early"});
    ASSERT_TRUE(app().get_webview_window("window"));
    EXPECT_EQ(read(lantern()), "wynd://early");
}

}  // namespace
}  // namespace wynd::links
