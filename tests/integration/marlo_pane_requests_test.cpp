// The canvas pane's page requests and sign-in on the headless desktop with
// the real runtime stand-in: the runtime's `marloPane.*` native requests
// reach the pane through the capability router and their `native-result`
// lines come back; a page's `marlo_pane_focus` goes through the whole
// bridge. The test answers the pane's evaluations and drives its loads;
// time is the executor's injectable clock.
#include <gtest/gtest.h>

#include <future>

#include <wynd/build_settings.hpp>

#include "backends/headless/control_socket.hpp"
#include "base/clock.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_pane/sign_in.hpp"
#include "integration/support/permission_app.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "main/startup/quit_restart.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::testing {
namespace {

using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;
using Mode = headless::HeadlessPaneViews::EvaluationMode;

const std::string kEditorOrigin = "https://" WYND_MARLO_EDITOR_HOST;
const std::string kEditor = kEditorOrigin + "/projects/";
const std::string kRemote = "https://" WYND_REMOTE_UI_HOST;
const std::string kCobalt = kRemote + "/cobalt/";
const Json kBounds = Json::parse(R"({"x":0,"y":0,"width":400,"height":300,"viewportWidth":1000,"viewportHeight":800})");
const std::string kFailure = R"({"Err":{"message":"MARLO canvas is unavailable."}})";
const std::string kClosed = R"({"Ok":{"closed":true}})";

std::string target_json(const std::string& card = "c1", const std::string& project = "p1") {
    return R"({"cardId":")" + card + R"(","conversationId":"v1","url":")" + kEditor + project + R"("})";
}

class PaneRequests : public ::testing::Test {
public:
    void SetUp() override {
        t.app->manage<Restart>();
        t.app->manage<Lifecycle>(app_lifecycle());
        t.app->manage<update_enforcement::Enforcement>();
        t.app->manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
            std::filesystem::path("/nonexistent/experimental-ui.json"),
            skin::State{skin::Skin::custom, "", true, std::nullopt}, "", std::nullopt));
        skin::set_extra_origin(kRemote);
        ASSERT_TRUE(t.app->create_window({.label = "window", .url = OWN_PAGE}));
        ASSERT_TRUE(t.desktop->set_window_frame("window", {0, 0, 1000, 800}));
        settle();
        base::set_default_clock(&clock);
        (void)t.lines();
    }
    void TearDown() override {
        views().set_evaluation(Mode::answer);
        marlo_pane::mac::shutdown(*t.app);
        settle();
        base::set_default_clock(nullptr);
        skin::set_extra_origin(std::nullopt);
    }

    void settle() { t.app->turn_loop_for(std::chrono::milliseconds(20)); }
    headless::HeadlessPaneViews& views() { return t.desktop->pane_views(); }
    // Another application's window covers `window` (or no longer does); the
    // pane views hear of it.
    void cover(bool covered) {
        t.desktop->native_windows().change("window", [&](headless::NativeWindowRecord& r) { r.unobscured = !covered; });
        views().windows_changed();
    }
    platform::PaneViewId view() { return views().current() ? views().current()->id : 0; }

    Json update(Json body, const std::string& window = "window") {
        auto reply = t.call("marlo_pane_update", Json{{"update", std::move(body)}}, window,
                            window == "main" ? kCobalt : OWN_PAGE);
        settle();
        return reply;
    }
    void open(const std::string& session, const std::string& project = "p1") {
        update({{"mode", "open"}, {"session", session}, {"cardId", "c1"}, {"conversationId", "v1"},
                {"url", kEditor + project}, {"bounds", kBounds}});
    }
    void load(std::string_view event, std::optional<std::string> url = std::nullopt) {
        ASSERT_TRUE(views().load_event(view(), event, 0, std::move(url)));
        settle();
    }
    void arrive(const std::string& address = kEditor + "p1?webmcp=1") {
        load("start", address);
        load("finish");
    }

    // The runtime asks: the stand-in writes the native line.
    void ask(const std::string& id, const std::string& fields) {
        send_host_line(*t.app, Json{{"type", "test-send"},
                                    {"lines", {R"({"type":"native","id":")" + id + R"(",)" + fields + "}"}}}
                                   .dump());
    }
    // Every line the runtime read from now on is kept here.
    Lines& heard() {
        for (auto& line : t.lines()) kept_.push_back(std::move(line));
        return kept_;
    }
    // The outcome bytes of the native request `id`, once it came (the loop
    // turns meanwhile); "" when none came.
    std::string outcome(const std::string& id) {
        for (int round = 0; round < 300; ++round) {
            settle();
            int found = 0;
            std::string bytes;
            for (const auto& line : heard()) {
                auto value = Json::parse(line, nullptr, false);
                if (value.is_discarded() || value.value("type", "") != "native-result" || value["id"] != id) continue;
                ++found;
                bytes = value["outcome"].dump();
            }
            EXPECT_LE(found, 1) << "answered twice: " << id;
            if (found) return bytes;
        }
        return "";
    }
    // Waits until `n` evaluations were made in pane views.
    std::vector<headless::PaneEvaluationState> evaluations(std::size_t n) {
        for (int round = 0; round < 300 && views().evaluations().size() < n; ++round) settle();
        return views().evaluations();
    }
    Json focus(const std::string& session, const std::string& node, const std::string& window = "window") {
        return t.call("marlo_pane_focus", Json{{"session", session}, {"nodeId", node}}, window,
                      window == "main" ? kCobalt : OWN_PAGE);
    }

    base::ManualClock clock;
    PermissionApp t{false, "native"};
    Lines kept_;
};

const std::string kRead = R"("operation":"marloPane.readNodes","session":"s1","nodeIds":["a"])";
std::string tools_fields(const std::string& target = target_json()) {
    return R"("operation":"marloPane.tools","session":"s1","target":)" + target + R"(,"request":{"action":"list"})";
}

TEST_F(PaneRequests, RequestsThePaneCannotServeAnswerAtOnce) {
    struct Case {
        std::string name;
        std::function<void(PaneRequests&)> state;
        std::string read;
        std::string tools;
        Json focus;  // the page's reply
    };
    const Json failed = {{"err", "Couldn\u2019t show this block in MARLO."}};
    std::vector<Case> cases = {
        {"no pane", [](PaneRequests&) {}, kFailure, kClosed, failed},
        {"another session", [](PaneRequests& f) { f.open("s2"); f.arrive(); }, kFailure, kClosed, failed},
        {"loading: not shown", [](PaneRequests& f) { f.open("s1"); }, kFailure, kClosed, Json{{"ok", "waiting"}}},
        {"window covered", [](PaneRequests& f) { f.open("s1"); f.arrive(); f.cover(true); },
         kFailure, kClosed, Json{{"ok", "waiting"}}},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.state(*this);
        const auto before = views().evaluations().size();
        const std::string id = "r" + std::to_string(++n);
        ask(id + "-read", kRead);
        ask(id + "-tools", tools_fields());
        EXPECT_EQ(outcome(id + "-read"), c.read);
        EXPECT_EQ(outcome(id + "-tools"), c.tools);
        settle();
        (void)t.desktop->take_evaluations("window");
        EXPECT_EQ(focus("s1", "n1"), c.focus);
        settle();
        if (c.focus == Json{{"ok", "waiting"}}) {
            bool reported = false;
            for (const auto& entry : t.desktop->take_evaluations("window"))
                reported = reported || entry["script"].get<std::string>().find("wynd:marlo-pane'") != std::string::npos;
            EXPECT_TRUE(reported) << "the host page hears the pane's status first";
        }
        EXPECT_EQ(views().evaluations().size(), before) << "no script ran";
        cover(false);
        marlo_pane::mac::shutdown(*t.app);
        settle();
    }

    // A tools target that differs only in its card: closed, no script.
    open("s1");
    arrive();
    ask("card", tools_fields(target_json("c2")));
    EXPECT_EQ(outcome("card"), kClosed);
    // The other surface's focus.
    ASSERT_TRUE(t.app->create_window({.label = "main", .url = kCobalt}));
    settle();
    EXPECT_EQ(focus("s1", "n1", "main"), failed);
    EXPECT_EQ(views().evaluations().size(), 0u);
}

TEST_F(PaneRequests, AnAnswerCountsOnlyAsJsonTextFromTheSamePageInTime) {
    open("s1");
    arrive();
    views().set_evaluation(Mode::hold);
    struct Case {
        std::string name;
        std::string fields;
        std::function<void(PaneRequests&, std::uint64_t)> answer;
        std::string outcome;
    };
    auto with = [](Result<std::string> value) {
        return [value](PaneRequests& f, std::uint64_t id) { ASSERT_TRUE(f.views().answer_evaluation(id, value)); };
    };
    std::vector<Case> cases = {
        {"a list", kRead, with(R"("[{\"node_id\":\"a\",\"output\":{\"url\":\"u\"}}]")"),
         R"({"Ok":[{"node_id":"a","output":{"url":"u"}}]})"},
        {"a tools answer", tools_fields(), with(R"("{\"tools\":[\"marlo_get_canvas\"]}")"),
         R"({"Ok":{"tools":["marlo_get_canvas"]}})"},
        {"not a string", kRead, with("[]"), kFailure},
        {"a string that is not JSON", kRead, with(R"("[oops")"), kFailure},
        {"a script error", tools_fields(), with(base::fail("MARLO editor changed.")), kFailure},
        {"a navigation began meanwhile", kRead,
         [](PaneRequests& f, std::uint64_t id) {
             f.load("start", kEditor + "p1?webmcp=1");
             f.load("finish");
             ASSERT_TRUE(f.views().answer_evaluation(id, std::string(R"("[]")")));
         },
         kFailure},
        {"hidden meanwhile", kRead,
         [](PaneRequests& f, std::uint64_t id) {
             f.update({{"mode", "position"}, {"session", "s1"}});
             ASSERT_TRUE(f.views().answer_evaluation(id, std::string(R"("[]")")));
             f.update({{"mode", "position"}, {"session", "s1"}, {"bounds", kBounds}});
         },
         kFailure},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        ask(c.name, c.fields);
        auto made = evaluations(i + 1);
        ASSERT_EQ(made.size(), i + 1);
        ASSERT_TRUE(made.back().pending);
        c.answer(*this, made.back().id);
        EXPECT_EQ(outcome(c.name), c.outcome);
    }
    const auto scripts = views().evaluations();
    EXPECT_TRUE(scripts[0].script.ends_with(
        "return await _readCanvas(JSON.parse(\"{\\\"origin\\\":\\\"" + kEditorOrigin +
        "\\\",\\\"path\\\":\\\"/projects/p1\\\",\\\"project\\\":\\\"p1\\\",\\\"ids\\\":[\\\"a\\\"]}\"));"));
    EXPECT_NE(scripts[1].script.find("return await _useCanvasTools(JSON.parse("), std::string::npos);
}

TEST_F(PaneRequests, AReadWaitsFourSecondsAndToolsTwoMinutesThenALateAnswerIsDropped) {
    open("s1");
    arrive();
    views().set_evaluation(Mode::hold);
    struct Case {
        std::string fields;
        std::chrono::seconds bound;
    } cases[] = {{kRead, std::chrono::seconds(4)}, {tools_fields(), std::chrono::seconds(120)}};
    std::size_t made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound.count());
        const std::string id = "late" + std::to_string(made);
        ask(id, c.fields);
        // The bound was fixed when the request came, before its script ran.
        auto list = evaluations(++made);
        ASSERT_EQ(list.size(), made);
        clock.advance(c.bound - std::chrono::seconds(1));
        settle();
        bool early = false;
        for (const auto& line : heard()) early = early || line.find("\"id\":\"" + id + "\"") != std::string::npos;
        EXPECT_FALSE(early) << "no answer before the bound";
        clock.advance(std::chrono::seconds(2));
        EXPECT_EQ(outcome(id), kFailure);
        ASSERT_TRUE(views().answer_evaluation(list.back().id, std::string(R"("[]")")));
        settle();
        EXPECT_EQ(outcome(id), kFailure) << "the late answer is dropped, never a second result";
    }
}

TEST_F(PaneRequests, FocusTakesABlockIdOfOneTo128Bytes) {
    open("s1");
    arrive();
    views().set_evaluation(Mode::answer, std::string(R"("true")"));
    std::string euros;
    for (int i = 0; i < 43; ++i) euros += "\u20ac";
    struct Case {
        std::string node;
        Json reply;
    } cases[] = {
        {std::string(128, 'n'), Json{{"ok", true}}},
        {euros, Json{{"err", "Open a valid MARLO block."}}},
        {"", Json{{"err", "Open a valid MARLO block."}}},
        {std::string(129, 'n'), Json{{"err", "Open a valid MARLO block."}}},
    };
    for (const auto& c : cases) EXPECT_EQ(focus("s1", c.node), c.reply) << c.node.size();
    const auto made = views().evaluations();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].script.find("_focusCanvas(JSON.parse("), std::string::npos);

    // Answers that do not count fail the focus; "waiting" when the page moved.
    views().set_evaluation(Mode::answer, std::string("5"));
    EXPECT_EQ(focus("s1", "n1"), (Json{{"err", "Couldn\u2019t show this block in MARLO."}}));
    views().set_evaluation(Mode::hold);
    auto pending = std::async(std::launch::async, [&] { return t.desktop->invoke("window", OWN_PAGE, "marlo_pane_focus",
                                                                                 Json{{"session", "s1"}, {"nodeId", "n1"}}); });
    auto list = evaluations(3);
    ASSERT_EQ(list.size(), 3u);
    load("start", kEditor + "p1?webmcp=1");
    ASSERT_TRUE(views().answer_evaluation(list.back().id, std::string(R"("true")")));
    for (int i = 0; i < 100 && pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) settle();
    auto reply = pending.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<shell::Json>(reply->body), "waiting");
}

// ---- sign-in and sign-out ---------------------------------------------------

const std::string kTicket = "tk_single_use_4d2f";
const std::string kSignIn = kEditorOrigin + "/sign-in";
const std::string kAskFrame = R"({"session":"s1","type":"marlo-pane-sign-in"})";

class PaneSignIn : public PaneRequests {
public:
    Lines asks() {
        Lines out;
        for (auto& line : t.lines()) {
            kept_.push_back(line);
            if (line.find("marlo-pane-sign-in") != std::string::npos) out.push_back(line);
        }
        return out;
    }
    bool hidden() { return views().current()->hidden; }
    std::size_t loads() { return views().current()->loads.size(); }
    void sign_in(const std::string& id, const std::optional<std::string>& ticket,
                 const std::optional<std::string>& origin) {
        std::string fields = R"("operation":"marloPane.signIn","session":"s1")";
        if (ticket) fields += R"(,"ticket":")" + *ticket + "\"";
        if (origin) fields += R"(,"origin":")" + *origin + "\"";
        ask(id, fields);
        EXPECT_EQ(outcome(id), R"({"Ok":null})");
        settle();
    }
    // The pane opened and landed on the editor's sign-in page.
    void at_sign_in(const std::string& address = kSignIn) {
        open("s1");
        load("start", address);
        load("finish");
    }
};

TEST_F(PaneSignIn, OnlyTheEditorsOwnSignInPagesAskTheRuntimeOnce) {
    struct Case {
        std::string address;
        bool asks;
    } cases[] = {
        {kSignIn, true},
        {kSignIn + "/factor-one", true},
        {kSignIn + "/", true},
        {kSignIn + "x", false},
        {"https://other.test/sign-in", false},
        {kEditorOrigin + "/projects/p1/sign-in", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        at_sign_in(c.address);
        EXPECT_EQ(asks(), c.asks ? Lines{kAskFrame} : Lines{});
        EXPECT_EQ(hidden(), c.asks) << "held hidden while asked, else shown as a waiting page";
        // A second landing on the sign-in page asks no more.
        load("start", kSignIn + "/again");
        load("finish");
        EXPECT_EQ(asks(), c.asks ? Lines{} : Lines{kAskFrame});
        marlo_pane::mac::shutdown(*t.app);
        settle();
    }
}

TEST_F(PaneSignIn, TheSignInStateTable) {
    const std::string redeem_script_end = "\\\"ticket\\\":\\\"<ticket>\\\"}\"));";
    struct Case {
        std::string name;
        std::function<void(PaneSignIn&)> act;
        bool hidden;
        std::size_t scripts;  // sign-in scripts run
        bool reloads;
    };
    std::vector<Case> cases = {
        {"nothing in 15 s: the sign-in page shows",
         [](PaneSignIn& f) {
             f.clock.advance(std::chrono::seconds(14));
             f.settle();
             EXPECT_TRUE(f.hidden());
             f.clock.advance(std::chrono::seconds(2));
             for (int i = 0; i < 100 && f.hidden(); ++i) f.settle();
         },
         false, 0, false},
        {"a ticket without origin", [](PaneSignIn& f) { f.sign_in("half", kTicket, std::nullopt); }, false, 0, false},
        {"no ticket", [](PaneSignIn& f) { f.sign_in("none", std::nullopt, kEditorOrigin); }, false, 0, false},
        {"another origin", [](PaneSignIn& f) { f.sign_in("other", kTicket, "https://other.test"); }, false, 0, false},
        {"the editor's origin with a path",
         [](PaneSignIn& f) {
             f.views().set_evaluation(Mode::answer, std::string(R"("true")"));
             f.sign_in("path", kTicket, kEditorOrigin + "/x");
         },
         true, 1, true},
        {"the script answers false",
         [](PaneSignIn& f) {
             f.views().set_evaluation(Mode::answer, std::string(R"("false")"));
             f.sign_in("false", kTicket, kEditorOrigin);
         },
         false, 1, false},
        {"the script fails",
         [](PaneSignIn& f) {
             f.views().set_evaluation(Mode::answer, base::fail("A JavaScript exception occurred"));
             f.sign_in("fails", kTicket, kEditorOrigin);
         },
         false, 1, false},
        {"the script answers true: the canvas reloads hidden",
         [](PaneSignIn& f) {
             f.views().set_evaluation(Mode::answer, std::string(R"("true")"));
             f.sign_in("true", kTicket, kEditorOrigin);
         },
         true, 1, true},
        {"a late ticket still redeems after the 15 s",
         [](PaneSignIn& f) {
             f.clock.advance(std::chrono::seconds(16));
             for (int i = 0; i < 100 && f.hidden(); ++i) f.settle();
             EXPECT_FALSE(f.hidden());
             f.views().set_evaluation(Mode::answer, std::string(R"("true")"));
             f.sign_in("late", kTicket, kEditorOrigin);
             // The shown sign-in page is hidden again as the reload begins.
             f.load("start", kEditor + "p1?webmcp=1");
         },
         true, 1, true},
        {"a navigation away ends the hold",
         [](PaneSignIn& f) { f.arrive(); },
         false, 0, false},
        {"a remount during the script drops its answer",
         [](PaneSignIn& f) {
             f.views().set_evaluation(Mode::hold);
             f.sign_in("moved", kTicket, kEditorOrigin);
             auto made = f.views().evaluations();
             f.update({{"mode", "close"}, {"session", "s1"}});
             f.open("s1");
             ASSERT_TRUE(f.views().answer_evaluation(made.back().id, std::string(R"("true")")));
             f.settle();
         },
         true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        views().set_evaluation(Mode::answer);
        const auto scripts_before = views().evaluations().size();
        at_sign_in();
        ASSERT_EQ(asks(), Lines{kAskFrame});
        ASSERT_TRUE(hidden());
        const auto loads_before = loads();
        c.act(*this);
        EXPECT_EQ(hidden(), c.hidden);
        auto scripts = views().evaluations();
        ASSERT_EQ(scripts.size() - scripts_before, c.scripts);
        for (auto i = scripts_before; i < scripts.size(); ++i) {
            EXPECT_TRUE(scripts[i].script.ends_with(
                "return await _signInPane(JSON.parse(\"{\\\"origin\\\":\\\"" + kEditorOrigin + "\\\"," +
                redeem_script_end))
                << "the recorded sign-in script ends otherwise";
            EXPECT_EQ(scripts[i].script.find(kTicket), std::string::npos) << "the recorded script holds the ticket";
        }
        EXPECT_EQ(loads() > loads_before, c.reloads);
        if (c.reloads) {
            EXPECT_EQ(views().current()->loads.back(), kEditor + "p1?webmcp=1");
            arrive();
            EXPECT_FALSE(hidden()) << "the reloaded canvas shows once its navigation is over";
        }
        // (The test's own request to the stand-in carries the ticket.)
        for (const auto& line : heard()) {
            if (line.find("\"test-send\"") != std::string::npos) continue;
            EXPECT_EQ(line.find(kTicket), std::string::npos) << "a line the runtime read holds the ticket";
        }
        marlo_pane::mac::shutdown(*t.app);
        settle();
    }
}

TEST_F(PaneSignIn, SignOutRemovesTheHostsRecordsAndReloadsSignedOut) {
    auto sign_out = [&](const std::string& id, const std::string& origin) {
        ask(id, R"("operation":"marloPane.signOut","origin":")" + origin + "\"");
        EXPECT_EQ(outcome(id), R"({"Ok":null})");
        settle();
    };
    // No pane: the records go, nothing reloads.
    views().seed_records({"a.b.example.com", "b.example.com", "example.com", "other.com", "", "ample.com",
                          "xb.example.com"});
    sign_out("none", "https://A.B.Example.com:8443/x?y");
    EXPECT_EQ(views().records(), (Lines{"other.com", "", "ample.com", "xb.example.com"}));
    // The store reached is the editor's own, on its folders, pane or not.
    EXPECT_TRUE(views().website_data().first.ends_with("/marlo-pane")) << views().website_data().first;
    EXPECT_TRUE(views().website_data().second.ends_with("/marlo-pane")) << views().website_data().second;

    // No match: nothing removed, the pane is not reloaded.
    at_sign_in();
    ASSERT_EQ(asks(), Lines{kAskFrame});
    views().seed_records({"example.com", "com.notexample", ""});
    const auto loads_before = loads();
    sign_out("miss", "https://notexample.com");
    EXPECT_EQ(views().records(), (Lines{"example.com", "com.notexample", ""}));
    EXPECT_EQ(loads(), loads_before);
    sign_out("bad", "not a url");
    EXPECT_EQ(loads(), loads_before);

    // A match: removed, the pane reloads its canvas hidden, and the next
    // sign-in page asks again.
    views().seed_records({"marlo.test", "keep.test"});
    sign_out("hit", kEditorOrigin);
    EXPECT_EQ(views().records(), Lines{"keep.test"});
    EXPECT_EQ(loads(), loads_before + 1);
    EXPECT_EQ(views().current()->loads.back(), kEditor + "p1?webmcp=1");
    EXPECT_TRUE(hidden());
    load("start", kSignIn);
    load("finish");
    EXPECT_EQ(asks(), Lines{kAskFrame});
}

TEST_F(PaneSignIn, TheControlSocketAnswersEvaluationsAndKeepsTheRecords) {
    // A socket request answered while this thread turns the loop.
    auto socket = [&](const std::string& request) {
        auto answer = std::async(std::launch::async, [&] { return headless::handle_control_line(*t.desktop, request); });
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) settle();
        return Json::parse(answer.get());
    };
    EXPECT_EQ(socket(R"({"op":"pane_records","seed":["marlo.test","keep.test"]})"), (Json{{"ok", {"marlo.test", "keep.test"}}}));
    at_sign_in();
    ASSERT_EQ(asks(), Lines{kAskFrame});
    EXPECT_EQ(socket(R"({"op":"pane_eval_mode","mode":"hold"})"), (Json{{"ok", true}}));
    sign_in("held", kTicket, kEditorOrigin);
    auto evals = socket(R"({"op":"pane_evals"})")["ok"];
    ASSERT_EQ(evals.size(), 1u);
    EXPECT_TRUE(evals[0]["pending"].get<bool>());
    const std::string recorded = evals[0]["script"].get<std::string>();
    EXPECT_EQ(recorded.find(kTicket), std::string::npos) << "the socket shows the recorded script";
    EXPECT_NE(recorded.find("<ticket>"), std::string::npos);
    EXPECT_EQ(socket(R"({"op":"pane_eval_answer","id":1,"value":"\"true\""})"), (Json{{"ok", true}}));
    settle();
    EXPECT_EQ(views().current()->loads.back(), kEditor + "p1?webmcp=1") << "redeemed: the canvas reloads";
    EXPECT_EQ(socket(R"({"op":"pane_eval_answer","id":1})")["err"], "No evaluation 1 waits.");
    EXPECT_FALSE(socket(R"({"op":"pane_evals"})")["ok"][0]["pending"].get<bool>());

    ask("out", R"("operation":"marloPane.signOut","origin":")" + kEditorOrigin + "\"");
    EXPECT_EQ(outcome("out"), R"({"Ok":null})");
    EXPECT_EQ(socket(R"({"op":"pane_records"})"), (Json{{"ok", {"keep.test"}}}));
}

}  // namespace
}  // namespace wynd::testing
