// The canvas pane on the headless desktop with the real runtime stand-in:
// updates from the host pages, the pane's status and shown state as the
// host page (events evaluated into it) and the runtime (host frames) hear
// of them, its navigation policies, still pictures and downloads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <wynd/build_settings.hpp>

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "canvas/marlo_pane/commands.hpp"
#include "canvas/marlo_pane/download/download.hpp"
#include "canvas/marlo_pane/navigation.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "common/installed_clock.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/permission_app.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "main/startup/run_events.hpp"

namespace wynd::testing::marlo_pane_test {
namespace {

using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;
using platform::PanePolicy;

const std::string kEditor = "https://" WYND_MARLO_EDITOR_HOST "/projects/";
const std::string kRemote = "https://" WYND_REMOTE_UI_HOST;
const std::string kCobalt = kRemote + "/cobalt/";

std::string frame(const std::string& session, const std::optional<std::string>& card = std::nullopt,
                  const std::string& url = kEditor + "p1") {
    if (!card) return R"({"session":")" + session + R"(","target":null,"type":"marlo-pane"})";
    return R"({"session":")" + session + R"(","target":{"cardId":")" + *card +
           R"(","conversationId":"v1","url":")" + url + R"("},"type":"marlo-pane"})";
}

std::string status_script(const std::string& session, const std::string& status) {
    return "window.dispatchEvent(new CustomEvent('wynd:marlo-pane',{detail:{\"session\":\"" + session +
           "\",\"status\":\"" + status + "\"}}));";
}

const Json kBounds = Json::parse(R"({"x":100,"y":50,"width":400,"height":300,"viewportWidth":1000,"viewportHeight":800})");

class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        t.app->manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
            std::filesystem::path("/nonexistent/experimental-ui.json"),
            skin::State{skin::Skin::custom, "", true, std::nullopt}, "", std::nullopt));
        skin::set_extra_origin(kRemote);
        ASSERT_TRUE(t.app->create_window({.label = "window", .url = OWN_PAGE}));
        ASSERT_TRUE(t.desktop->set_window_frame("window", {0, 0, 1000, 800}));
        settle();
        (void)t.lines();
    }
    void TearDown() override {
        marlo_pane::mac::shutdown(*t.app);
        skin::set_extra_origin(std::nullopt);
    }

    void settle() { t.app->turn_loop_for(std::chrono::milliseconds(30)); }

    Json update(Json body, const std::string& window = "window", const std::string& url = OWN_PAGE) {
        auto reply = t.call("marlo_pane_update", Json{{"update", std::move(body)}}, window, url);
        settle();
        return reply;
    }
    Json open(const std::string& session, std::optional<std::string> card = "c1", Json bounds = kBounds,
              const std::string& project = "p1", const std::string& window = "window") {
        Json body = {{"mode", "open"}, {"session", session}, {"conversationId", "v1"}, {"url", kEditor + project}};
        if (card) body["cardId"] = *card;
        if (!bounds.is_null()) body["bounds"] = bounds;
        return update(body, window, window == "main" ? kCobalt : OWN_PAGE);
    }
    Json warm(const std::string& project = "p1") {
        return update({{"mode", "warm"}, {"cardId", "c1"}, {"conversationId", "v1"}, {"url", kEditor + project}});
    }

    headless::HeadlessPaneViews& views() { return t.desktop->pane_views(); }
    // Another application's window covers `label` (or not), or the window is
    // on another Space; the pane views hear of it.
    void place(const std::string& label, bool covered, bool other_space) {
        t.desktop->native_windows().change(label, [&](headless::NativeWindowRecord& r) {
            r.unobscured = !covered;
            r.on_active_space = !other_space;
        });
        views().windows_changed();
    }
    platform::PaneViewId view() {
        auto current = views().current();
        return current ? current->id : 0;
    }
    // One load event in the pane view, then what it queued.
    void load(std::string_view event, std::optional<std::string> url = std::nullopt, std::int64_t code = 0) {
        ASSERT_TRUE(views().load_event(view(), event, code, std::move(url)));
        settle();
    }
    // The pane reaches its target page and shows there.
    void arrive(const std::string& project = "p1") {
        load("start", kEditor + project + "?webmcp=1");
        load("finish");
    }
    // The canvas events evaluated in `label` since the last call.
    Lines events(const std::string& label = "window") {
        Lines out;
        for (const auto& entry : t.desktop->take_evaluations(label)) {
            if (entry.contains("script") && entry["script"].get<std::string>().find("wynd:marlo-pane") != std::string::npos)
                out.push_back(entry["script"].get<std::string>());
        }
        return out;
    }
    Lines frames() {
        Lines out;
        for (auto& line : t.lines())
            if (line.find("\"marlo-pane\"") != std::string::npos) out.push_back(line);
        return out;
    }
    std::size_t mounts() { return views().views().size(); }

    PermissionApp t{false};
};

TEST_F(Canvas, WarmOpenAndTheirTargetsMountAndLoadOnlyWhenNeeded) {
    EXPECT_EQ(warm(), (Json{{"ok", nullptr}}));
    EXPECT_EQ(warm(), (Json{{"ok", nullptr}}));
    ASSERT_EQ(mounts(), 1u) << "the same target warms once";
    EXPECT_EQ(views().current()->loads, Lines{kEditor + "p1?webmcp=1"});
    EXPECT_TRUE(views().current()->hidden);

    warm("p2");
    ASSERT_EQ(mounts(), 2u) << "another target replaces an unclaimed pane";
    EXPECT_TRUE(views().views()[0].removed);
    warm("p1");
    open("s1");
    EXPECT_EQ(mounts(), 3u);
    EXPECT_EQ(views().current()->loads.size(), 1u) << "open keeps the warmed view";
    EXPECT_EQ(frames(), Lines{}) << "not at its page yet: not shown";
    EXPECT_EQ(events(), Lines{status_script("s1", "loading")});

    warm("p3");
    EXPECT_EQ(mounts(), 3u) << "a claimed pane is left alone by warm";
    EXPECT_EQ(update({{"mode", "release"}, {"any", 1}}), (Json{{"ok", nullptr}}));
    EXPECT_FALSE(views().current()->removed) << "release leaves a claimed pane";

    arrive();
    EXPECT_EQ(frames(), Lines{frame("s1", "c1")});
    EXPECT_EQ(events(), (Lines{status_script("s1", "loading"), status_script("s1", "ready")}));
    const auto shown = *views().current();
    EXPECT_FALSE(shown.hidden);
    EXPECT_EQ(shown.frame, (platform::PaneFrame{100, 50, 400, 300}));

    open("s2");
    EXPECT_EQ(mounts(), 4u) << "another session remounts";
    EXPECT_EQ(frames(), Lines{frame("s1")}) << "the shown pane went: its frame says so";
    EXPECT_EQ(update({{"mode", "close"}, {"session", "s1"}}), (Json{{"ok", nullptr}}));
    EXPECT_FALSE(views().current()->removed) << "close of another session does nothing";
    update({{"mode", "close"}, {"session", "s2"}});
    EXPECT_FALSE(views().current());
}

TEST_F(Canvas, ShownStateFollowsPlacementTheWindowAndTheCard) {
    open("s1");
    arrive();
    ASSERT_EQ(frames(), Lines{frame("s1", "c1")});
    (void)events();

    // Covered, then uncovered.
    place("window", true, false);
    settle();
    EXPECT_EQ(frames(), Lines{frame("s1")});
    EXPECT_EQ(events(), Lines{status_script("s1", "waiting")});
    place("window", false, false);
    settle();
    EXPECT_EQ(frames(), Lines{frame("s1", "c1")});
    EXPECT_EQ(events(), Lines{status_script("s1", "ready")});
    place("other", false, false);
    settle();
    EXPECT_EQ(frames(), Lines{}) << "no change, no frame, no event";
    EXPECT_EQ(events(), Lines{});

    // Another Space, minimized.
    place("window", false, true);
    settle();
    EXPECT_EQ(frames(), Lines{frame("s1")});
    place("window", false, false);
    settle();
    (void)frames();
    (void)events();

    // Position without bounds, then outside the host view.
    update({{"mode", "position"}, {"session", "s1"}});
    EXPECT_TRUE(views().current()->hidden);
    EXPECT_EQ(frames(), Lines{frame("s1")});
    update({{"mode", "position"}, {"session", "s1"}, {"bounds", kBounds}});
    EXPECT_EQ(frames(), Lines{frame("s1", "c1")});
    update({{"mode", "position"}, {"session", "s1"}, {"bounds", Json::array({2000, 0, 10, 10, 1000, 800})}});
    EXPECT_TRUE(views().current()->hidden);
    EXPECT_EQ(frames(), Lines{frame("s1")});
    update({{"mode", "position"}, {"session", "other"}, {"bounds", kBounds}});
    EXPECT_EQ(frames(), Lines{}) << "another session's position does nothing";

    // Without a card, the shown pane's frames carry no target.
    update({{"mode", "close"}, {"session", "s1"}});
    (void)frames();
    open("s3", std::nullopt);
    arrive();
    EXPECT_EQ(frames(), Lines{frame("s3")});
    EXPECT_FALSE(views().current()->hidden);
}

TEST_F(Canvas, WindowHiddenReloadedOrDestroyedTakesItsPaneDown) {
    open("s1");
    arrive();
    (void)frames();
    ASSERT_TRUE(wynd_window::hide(*t.app));
    settle();
    EXPECT_FALSE(views().current());
    EXPECT_EQ(frames(), Lines{frame("s1")});

    ASSERT_TRUE(t.desktop->show_window("window"));
    open("s2");
    ASSERT_TRUE(wynd_window::reload(*t.app));
    settle();
    EXPECT_FALSE(views().current());

    open("s3");
    ASSERT_TRUE(views().current());
    marlo_pane::mac::close_alpha(*t.app);
    EXPECT_TRUE(views().current()) << "closing `main` leaves the `window` pane";
    marlo_pane::mac::close(*t.app);
    EXPECT_FALSE(views().current());
}

TEST_F(Canvas, TheMainSurfaceOpensClosesAndLosesItsPaneWhenAPageLoads) {
    ASSERT_TRUE(t.app->create_window({.label = "main", .url = kCobalt}));
    settle();
    open("s1");
    arrive();
    (void)frames();

    EXPECT_EQ(update({{"mode", "warm"}, {"conversationId", "v"}, {"url", kEditor + "p1"}}, "main", kCobalt),
              (Json{{"err", "Unsupported MARLO pane update."}}));
    for (const char* mode : {"reload", "release"})
        EXPECT_EQ(update({{"mode", mode}, {"session", "s1"}}, "main", kCobalt),
                  (Json{{"err", "Unsupported MARLO pane update."}}));

    open("m1", "c1", kBounds, "p1", "main");
    EXPECT_EQ(frames(), Lines{frame("s1")}) << "the `window` pane is detached first";
    EXPECT_EQ(events("main"), Lines{status_script("m1", "loading")});
    marlo_pane::mac::board_shortcut(*t.app);
    settle();
    EXPECT_EQ(events("main"),
              Lines{"window.dispatchEvent(new CustomEvent('wynd:marlo-pane-board',{detail:{\"session\":\"m1\"}}));"});

    shell::AppHandle app = *t.app;
    on_page_load(app, "main", shell::PageLoadEvent{shell::PageLoadEvent::Phase::started, kCobalt});
    EXPECT_FALSE(views().current()) << "a load starting in `main` takes its pane down";

    // A page that is not the canvas page hears nothing.
    open("m2", "c1", kBounds, "p1", "main");
    ASSERT_TRUE(t.desktop->page_navigated("main", kRemote + "/board/"));
    settle();
    (void)events("main");
    arrive();
    EXPECT_EQ(events("main"), Lines{});
}

TEST_F(Canvas, RefusalsPerSurfaceAndAddress) {
    ASSERT_TRUE(t.app->create_window({.label = "overlay", .url = OWN_PAGE}));
    const Json valid = {{"mode", "warm"}, {"conversationId", "v"}, {"url", kEditor + "p1"}};
    EXPECT_EQ(update(valid, "overlay"), (Json{{"err", "Open the MARLO canvas from Wynd\u2019s Board."}}));
    auto malformed = update({{"mode", "warm"}, {"url", kEditor + "p1"}}, "overlay");
    EXPECT_NE(malformed["err"].get<std::string>().find("missing field `conversationId`"), std::string::npos);
    EXPECT_EQ(update({{"mode", "open"}, {"session", "s"}, {"conversationId", "v"}, {"url", kEditor + "p1?x"}}),
              (Json{{"err", "Open a valid MARLO canvas."}}));
    EXPECT_EQ(mounts(), 0u);
    ASSERT_TRUE(t.desktop->page_navigated("window", "https://elsewhere.example/"));
    EXPECT_EQ(update(valid, "window", "https://elsewhere.example/"),
              (Json{{"err", "Only Wynd's own pages may use this bridge."}}));
}

TEST_F(Canvas, StatusMovesWithLoadsAndAddressChanges) {
    struct Step {
        const char* event;
        std::optional<std::string> url;
        std::int64_t code;
        const char* reported;  // the status the page hears; nullptr: nothing
        bool hidden;
    };
    const std::string target = kEditor + "p1?webmcp=1";
    const std::string sign_in = "https://" WYND_MARLO_EDITOR_HOST "/sign-in";
    const Step steps[] = {
        {"start", target, 0, "loading", true},
        {"failed_provisional", std::nullopt, -999, nullptr, true},  // a cancelled load changes nothing
        {"failed_provisional", std::nullopt, -1003, "unavailable", true},
        {"start", target, 0, "loading", true},
        {"finish", std::nullopt, 0, "ready", false},
        {"url", kEditor + "p1/", 0, "ready", false},                 // trailing slash: still the target
        {"url", sign_in, 0, "waiting", true},                         // held hidden: the runtime is asked to sign in
        {"url", kEditor + "p1?webmcp_bypass=1", 0, "waiting", false},
        {"url", target, 0, "ready", false},
        {"start", sign_in, 0, "waiting", false},
        {"finish", std::nullopt, 0, "waiting", false},
        {"failed", std::nullopt, -1, "unavailable", true},
        {"start", target, 0, "loading", true},
        {"finish", std::nullopt, 0, "ready", false},
        {"failed", std::nullopt, -1, "ready", false},                // still at the target
        {"terminated", std::nullopt, 0, "unavailable", true},
        {"url", target, 0, "unavailable", true},                     // other statuses stay
    };
    open("s1");
    (void)events();
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.event) + " " + step.url.value_or(""));
        load(step.event, step.url, step.code);
        const Lines expected = step.reported ? Lines{status_script("s1", step.reported)} : Lines{};
        EXPECT_EQ(events(), expected);
        EXPECT_EQ(views().current()->hidden, step.hidden);
    }
    update({{"mode", "reload"}, {"session", "s1"}});
    EXPECT_EQ(views().current()->loads.back(), target);
    EXPECT_EQ(events(), Lines{}) << "reload reports no status itself";
    arrive();
    EXPECT_EQ(events(), (Lines{status_script("s1", "loading"), status_script("s1", "ready")}));
}

TEST_F(Canvas, NavigationAndResponsePolicies) {
    open("s1");
    marlo_pane::mac::Navigation navigation(*t.app);
    struct Action {
        std::string url;
        bool download;
        PanePolicy expected;
    };
    const Action actions[] = {
        {"https://any.example/x", false, PanePolicy::allow},
        {"https://any.example/x", true, PanePolicy::download},
        {"http://any.example/x", false, PanePolicy::cancel},
        {"http://any.example/x", true, PanePolicy::cancel},
        {"https://u@any.example/", false, PanePolicy::cancel},
        {"https://:p@any.example/", false, PanePolicy::cancel},
        {"https://a.example/?webmcp_bypass", false, PanePolicy::cancel},
        {"https://a.example/?a=1&webmcp_bypass=", false, PanePolicy::cancel},
        {"https://a.example/?webmcp%5Fbypass=1", false, PanePolicy::cancel},
        {"https://a.example/?webmcp_bypassx=1", false, PanePolicy::allow},
        {"blob:https://a.example/uuid", true, PanePolicy::download},
        {"blob:https://a.example/uuid", false, PanePolicy::cancel},
        {"blob:http://a.example/uuid", true, PanePolicy::cancel},
        {"data:text/plain,x", true, PanePolicy::cancel},
        {"not a url", false, PanePolicy::cancel},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.url);
        EXPECT_EQ(navigation.navigation_policy(view(), {a.url, true, a.download}), a.expected);
    }
    struct Response {
        bool http;
        int status;
        bool main_frame;
        std::optional<std::string> disposition;
        bool showable;
        PanePolicy expected;
    };
    const Response responses[] = {
        {true, 200, true, std::nullopt, true, PanePolicy::allow},
        {true, 200, true, std::nullopt, false, PanePolicy::download},
        {true, 503, true, std::nullopt, true, PanePolicy::cancel},
        {true, 503, false, std::nullopt, true, PanePolicy::allow},
        {true, 200, true, " ATTACHMENT ; filename=a.txt", true, PanePolicy::download},
        {true, 200, true, "inline", true, PanePolicy::allow},
        {true, 200, true, "attachments", true, PanePolicy::allow},
        {false, 0, true, std::nullopt, true, PanePolicy::allow},
        {false, 0, true, std::nullopt, false, PanePolicy::download},
    };
    for (const auto& r : responses) {
        SCOPED_TRACE(r.disposition.value_or("-") + " " + std::to_string(r.status));
        EXPECT_EQ(navigation.response_policy(view(), {"https://a.example/", r.http, r.status, r.main_frame,
                                                      r.disposition, r.showable}),
                  r.expected);
    }
}

TEST_F(Canvas, WindowOpenOfHttpsOpensTheBrowserOnce) {
    open("s1");
    arrive();
    ASSERT_TRUE(views().popup(view(), "https://docs.example/a?b=1"));
    ASSERT_TRUE(views().popup(view(), "http://docs.example/insecure"));
    ASSERT_TRUE(views().popup(view(), "https://u:p@docs.example/"));
    for (int i = 0; i < 500 && t.desktop->workspace().opened_outside().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(t.desktop->workspace().opened_outside(), Lines{"https://docs.example/a?b=1"});
    EXPECT_EQ(mounts(), 1u);
    EXPECT_EQ(views().current()->url, kEditor + "p1?webmcp=1") << "the pane stays on its page";
}

TEST_F(Canvas, StillPicturesOnlyOfTheSessionsVisiblePane) {
    auto still = [&](const std::string& session) {
        return t.call("marlo_pane_still", Json{{"session", session}});
    };
    EXPECT_EQ(still("s1"), (Json{{"ok", nullptr}})) << "no pane";
    open("s1");
    EXPECT_EQ(still("s1"), (Json{{"ok", nullptr}})) << "hidden while loading";
    arrive();
    EXPECT_EQ(still("other"), (Json{{"ok", nullptr}}));
    auto reply = still("s1");
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(reply["ok"].is_string()) << reply.dump();
    const auto url = reply["ok"].get<std::string>();
    ASSERT_TRUE(url.starts_with(prefix));
    auto jpeg = base::base64_decode(url.substr(prefix.size()));
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
    // The frame header (SOF0) carries the picture's size: 300 high, 400 wide.
    const auto sof = jpeg->find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*jpeg)[sof + i]); };
    EXPECT_EQ(byte(5) * 256 + byte(6), 300);
    EXPECT_EQ(byte(7) * 256 + byte(8), 400);

    EXPECT_EQ(t.call("marlo_pane_still", Json{{"session", "s1"}}, "overlay"),
              (Json{{"err", "Open the MARLO canvas from Wynd\u2019s Board."}}));
}

TEST_F(Canvas, AStillThatNeverComesIsNullAfterTwoSeconds) {
    open("s1");
    arrive();
    views().set_snapshot(headless::HeadlessPaneViews::SnapshotMode::hold);
    std::optional<InstalledClock> installed(std::in_place);
    auto& clock = installed->clock;
    std::optional<std::string> answer = "unanswered";
    std::thread asker([&] { answer = marlo_pane::mac::still(*t.app, "s1", marlo_pane::Surface::Window); });
    installed->await_others(1);
    settle();
    EXPECT_EQ(answer, std::optional<std::string>("unanswered"));
    clock.advance(std::chrono::milliseconds(1999));
    settle();
    EXPECT_EQ(answer, std::optional<std::string>("unanswered"));
    clock.advance(std::chrono::milliseconds(1));
    asker.join();
    installed.reset();
    EXPECT_EQ(answer, std::nullopt);
}

TEST_F(Canvas, TheControlSocketActsAsTheEngineAndTheUser) {
    open("s1");
    (void)events();
    std::vector<Json> answers;
    std::atomic<bool> done{false};
    std::thread socket_side([&] {
        for (const char* line : {
                 R"({"op":"pane_navigation","url":"http://a.example/"})",
                 R"({"op":"pane_response","url":"https://a.example/","status":502})",
                 R"({"op":"pane_load","event":"start","url":"https://editor.example/"})",
                 R"({"op":"pane_load","event":"nonsense"})",
                 R"({"op":"window_placement","window":"window","unobscured":true})",
                 R"({"op":"pane_views"})",
             }) {
            answers.push_back(Json::parse(headless::handle_control_line(*t.desktop, line)));
        }
        done = true;
    });
    while (!done) t.app->turn_loop_for(std::chrono::milliseconds(5));
    socket_side.join();
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0], (Json{{"ok", "cancel"}}));
    EXPECT_EQ(answers[1], (Json{{"ok", "cancel"}}));
    EXPECT_EQ(answers[2], (Json{{"ok", true}}));
    EXPECT_EQ(answers[3], (Json{{"err", "Unknown load event nonsense."}}));
    ASSERT_EQ(answers[5]["ok"].size(), 1u);
    EXPECT_EQ(answers[5]["ok"][0]["url"], "https://editor.example/");
    EXPECT_EQ(answers[5]["ok"][0]["loads"], Json::array({kEditor + "p1?webmcp=1"}));
    settle();
    EXPECT_EQ(events(), Lines{status_script("s1", "loading")});
}

// Downloads: the save panel's answer, then the engine's.
class CanvasDownloads : public Canvas {
protected:
    void SetUp() override {
        Canvas::SetUp();
        open("s1");
        arrive();
    }
    void TearDown() override {
        marlo_pane::download::set_name_source(nullptr);
        Canvas::TearDown();
    }
    platform::PaneDownloadId start(const std::string& name) {
        auto id = views().start_download(view(), name);
        EXPECT_TRUE(id);
        settle();
        return id.value_or(0);
    }
    // The save panel on screen for the download, answered with `answer`.
    std::string answer_panel(const Json& answer) {
        auto panels = t.desktop->panels();
        if (panels.empty()) return "no panel";
        const auto panel = panels.back();
        EXPECT_TRUE(t.desktop->answer_panel(panel.id, answer));
        settle();
        return panel.settings["name"].is_string() ? panel.settings["name"].get<std::string>() : "";
    }
    std::vector<std::string> folder_names() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool alerted() {
        for (const auto& panel : t.desktop->panels()) {
            if (panel.kind == "message" && panel.settings["title"] == "MARLO download" &&
                panel.settings["text"] == "Wynd couldn\u2019t save the MARLO download.") {
                (void)t.desktop->answer_panel(panel.id, nullptr);
                return true;
            }
        }
        return false;
    }
    std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    wynd::testing::TempDir dir{"wynd-canvas-dl"};
};

TEST_F(CanvasDownloads, TheSavePanelOffersTheLastComponentOfTheName) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b/report.pdf", "report.pdf"}, {"", "MARLO download"}, {"..", "MARLO download"},
        {"x/", "MARLO download"},         {".", "MARLO download"}, {"plain.txt", "plain.txt"},
    };
    for (const auto& [suggested, offered] : cases) {
        SCOPED_TRACE(suggested);
        start(suggested);
        EXPECT_EQ(answer_panel(nullptr), offered);
        EXPECT_FALSE(alerted()) << "a cancelled panel shows nothing";
    }
    EXPECT_TRUE(folder_names().empty());
    EXPECT_TRUE(marlo_pane::download::ACTIVE().empty());
}

TEST_F(CanvasDownloads, AConfirmedDownloadAppearsOnlyWhenComplete) {
    const auto target = dir / "report.txt";
    std::ofstream(target) << "old";
    const auto id = start("report.txt");
    answer_panel(target.string());
    auto names = folder_names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 15), ".wynd-download-");
    EXPECT_EQ(names[0].size(), 21u);
    EXPECT_EQ(read(target), "old") << "nothing shows under the name while it runs";
    EXPECT_EQ(std::filesystem::status(dir / names[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    ASSERT_TRUE(views().finish_download(id, "new contents"));
    settle();
    EXPECT_EQ(read(target), "new contents");
    EXPECT_EQ(folder_names(), Lines{"report.txt"});
    EXPECT_FALSE(alerted());
    EXPECT_TRUE(marlo_pane::download::ACTIVE().empty());
}

TEST_F(CanvasDownloads, FailuresAlertUnlessCancelledAndLeaveNoFolder) {
    struct Case {
        const char* name;
        std::function<std::string()> chosen;  // the panel's answer
        std::optional<std::int64_t> failure;  // the engine fails (else it finishes)
        bool alert;
        Lines left;
    };
    std::filesystem::create_directory(dir / "folder");
    std::ofstream(dir / "file") << "f";
    const Case cases[] = {
        {"target a folder", [&] { return (dir / "folder").string(); }, std::nullopt, true, {"file", "folder"}},
        {"parent a file", [&] { return (dir / "file" / "x").string(); }, std::nullopt, true, {"file", "folder"}},
        {"engine cancel", [&] { return (dir / "a.txt").string(); }, platform::PANE_LOAD_CANCELLED, false, {"file", "folder"}},
        {"failure", [&] { return (dir / "b.txt").string(); }, -1, true, {"file", "folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = start("x");
        answer_panel(c.chosen());
        if (c.failure) ASSERT_TRUE(views().fail_download(id, *c.failure, "partial"));
        else (void)views().finish_download(id, "bytes");
        settle();
        EXPECT_EQ(alerted(), c.alert);
        EXPECT_EQ(folder_names(), c.left);
        EXPECT_TRUE(marlo_pane::download::ACTIVE().empty());
    }
}

TEST_F(CanvasDownloads, TwoAtOnceAndASeededCollisionKeepTheirOwnFolders) {
    // The first name tried is taken by a folder holding a file: it is never
    // reused, and survives.
    std::filesystem::create_directory(dir / ".wynd-download-AAAAAA");
    std::ofstream(dir / ".wynd-download-AAAAAA" / "keep") << "k";
    std::vector<std::string> names = {"AAAAAA", "BBBBBB", "CCCCCC"};
    std::size_t next = 0;
    marlo_pane::download::set_name_source([&] { return names[next++ % names.size()]; });
    const auto first = start("one.txt");
    const auto second = start("two.txt");
    auto panels = t.desktop->panels();
    ASSERT_EQ(panels.size(), 2u);
    ASSERT_TRUE(t.desktop->answer_panel(panels[0].id, (dir / "one.txt").string()));
    ASSERT_TRUE(t.desktop->answer_panel(panels[1].id, (dir / "two.txt").string()));
    settle();
    EXPECT_EQ(folder_names(), (Lines{".wynd-download-AAAAAA", ".wynd-download-BBBBBB", ".wynd-download-CCCCCC"}));
    ASSERT_TRUE(views().finish_download(second, "2"));
    ASSERT_TRUE(views().finish_download(first, "1"));
    settle();
    EXPECT_EQ(read(dir / "one.txt"), "1");
    EXPECT_EQ(read(dir / "two.txt"), "2");
    EXPECT_EQ(folder_names(), (Lines{".wynd-download-AAAAAA", "one.txt", "two.txt"}));
    EXPECT_EQ(read(dir / ".wynd-download-AAAAAA" / "keep"), "k");
}

}  // namespace
}  // namespace wynd::testing::marlo_pane_test
