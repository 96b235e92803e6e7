// What the runtime stand-in and the pages learn of the world outside the
// application on the headless desktop: network reachability, the running
// catalogue applications, and the page commands that open the login page
// and change the render frames' stacking.
#include <gtest/gtest.h>

#include "integration/support/permission_app.hpp"
#include "interface/connections/links.hpp"
#include "interface/connections/running_apps.hpp"
#include "observation/network/online.hpp"

namespace wynd::testing {
namespace {

using Lines = std::vector<std::string>;

std::string network_line(const char* state) {
    return std::string(R"({"state":")") + state + R"(","type":"network"})";
}

struct NetworkFacts : ::testing::Test {
    PermissionApp t;

    void SetUp() override {
        if (auto held = network::RUNTIME_NETWORK().lock()) **held = std::nullopt;
        t.app->manage<network::Online>();
        ASSERT_TRUE(t.app->create_window({.label = "window", .url = OWN_PAGE}));
        ASSERT_TRUE(t.app->create_window({.label = "overlay", .url = OWN_PAGE}));
        net().set_interfaces({"en0"});
        net().set_store(store({{"en0", {"127.0.0.1", "169.254.7.7", "fe80::1"}}}));
        ASSERT_TRUE(network::macos::install(*t.app));
        (void)events("window");
        (void)events("overlay");
    }
    // The state told to the runtime is the process's: a runtime that a later
    // test starts would get it as its first line.
    void TearDown() override {
        if (auto held = network::RUNTIME_NETWORK().lock()) **held = std::nullopt;
    }
    headless::HeadlessNetwork& net() { return t.desktop->network(); }
    static std::vector<platform::InterfaceState> store(std::vector<std::pair<std::string, Lines>> interfaces) {
        std::vector<platform::InterfaceState> out;
        for (auto& [name, addresses] : interfaces)
            out.push_back({"State:/Network/Interface/" + name + "/IPv4", {{"Addresses", addresses}}});
        return out;
    }
    // The network events a web view got since the last call.
    std::vector<bool> events(const char* label) {
        std::vector<bool> out;
        for (const auto& e : t.desktop->take_evaluations(label)) {
            if (!e.contains("script")) continue;
            const auto script = e["script"].get<std::string>();
            if (script == network::event_script(true)) out.push_back(true);
            if (script == network::event_script(false)) out.push_back(false);
        }
        return out;
    }
    shell::Json read() { return t.call("network_read"); }
};

TEST_F(NetworkFacts, ReportsBecomeOnePageFlagAndOneRuntimeState) {
    EXPECT_EQ(read(), (shell::Json{{"ok", nullptr}})) << "nothing reported yet";
    EXPECT_EQ(t.lines(), Lines{}) << "no line before the first report";

    struct Step {
        const char* name;
        std::function<void()> change;
        std::optional<std::uint32_t> report;  // flags; nullopt: an address change
        std::vector<bool> events;
        Lines lines;
        shell::Json read;
    };
    const Step steps[] = {
        {"reachable and connection required: not reachable; only local addresses", [] {}, 6u, {false},
         {network_line("offline")}, false},
        {"the same flags again: nothing", [] {}, 6u, {}, {}, false},
        {"a usable address without a route", [&] {
             net().set_store(store({{"en0", {"127.0.0.1", "192.168.1.20"}}}));
             net().set_flags(6u);
         },
         std::nullopt, {}, {network_line("no_internet")}, false},
        {"the address moves to an interface the system does not list", [&] {
             net().set_store(store({{"en0", {"127.0.0.1"}}, {"utun9", {"192.168.1.20"}}}));
         },
         std::nullopt, {}, {network_line("offline")}, false},
        {"store values of other shapes are skipped", [&] {
             net().set_store(std::vector<platform::InterfaceState>{
                 {"State:/Network/Interface/en0/IPv4", "text"},
                 {"State:/Network/Interface/en0/IPv6", {{"Addresses", "fd00::1"}}},
                 {"State:/Network/Interface/en0/IPv4", {{"Addresses", {7, "not an address", "2001:db8::1"}}}}});
         },
         std::nullopt, {}, {network_line("no_internet")}, false},
        {"no store: offline", [&] { net().set_store(std::nullopt); }, std::nullopt, {}, {network_line("offline")},
         false},
        {"flags that cannot be read after an address change: no report", [&] { net().set_flags(std::nullopt); },
         std::nullopt, {}, {}, false},
        {"reachable", [] {}, 2u, {true}, {network_line("online")}, true},
        {"reachable again with other bits", [] {}, 3u, {}, {}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        if (step.report) net().report_reachability(*step.report);
        else net().report_addresses();
        EXPECT_EQ(events("window"), step.events);
        EXPECT_EQ(events("overlay"), step.events);
        EXPECT_EQ(t.lines(), step.lines);
        EXPECT_EQ(read(), (shell::Json{{"ok", step.read}}));
    }
}

TEST_F(NetworkFacts, AFailingWebViewStillLeavesTheOthersTheEvent) {
    StderrCapture errors;
    ASSERT_TRUE(t.desktop->set_script_refusal("window", true));
    net().report_reachability(2u);
    EXPECT_EQ(events("overlay"), std::vector<bool>{true});
    EXPECT_EQ(errors.text(),
              "Wynd could not deliver its network status to window: The web view window refused the script.\n");
}

TEST_F(NetworkFacts, ANewRuntimeGetsTheLastStateFirst) {
    net().set_store(store({{"en0", {"192.168.1.20"}}}));
    net().report_reachability(0u);
    EXPECT_EQ(t.lines(), Lines{network_line("no_internet")});
    // A runtime started after the switch: its first line is the state.
    StandinRun later;
    auto launched = later.launch();
    ASSERT_TRUE(launched) << launched.error();
    auto ready = PendingHost(std::move(*launched)).wait({});
    ASSERT_TRUE(ready) << ready.error();
    {
        auto slot = t.runtime->host.lock();
        ASSERT_TRUE(slot);
        (void)t.runtime->replace_host(*slot, std::move(*ready));
    }
    send_host_line(*t.app, R"({"type":"after"})");
    auto received = later.received(2);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], network_line("no_internet"));
    EXPECT_EQ(received[1], R"({"type":"after"})");
}

TEST_F(NetworkFacts, AnUnusableStateAnswersItsTextAndChangesNoPage) {
    try {
        auto held = t.app->state<network::Online>().reachable.lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(read(), (shell::Json{{"err", "Network status unavailable"}}));
    net().report_reachability(2u);
    EXPECT_EQ(events("window"), std::vector<bool>{});
    EXPECT_EQ(t.lines(), Lines{network_line("online")}) << "the runtime's state is kept apart";
}

TEST(NetworkInstall, AFailedFollowIsTheInstallError) {
    PermissionApp t;
    t.app->manage<network::Online>();
    t.desktop->network().set_follow_fails(true);
    auto installed = network::macos::install(*t.app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Wynd could not follow the network's reachability");
}

// ---- running applications -----------------------------------------------------

const std::string CATALOGUE_IDS =
    R"(["com.GeorgSeifert.Glyphs3","com.adobe.AfterEffects.application","com.adobe.InDesign","com.adobe.Photoshop",)"
    R"("com.adobe.PremierePro.25","com.adobe.PremierePro.26","com.adobe.PremierePro.27","com.adobe.illustrator",)"
    R"("com.blackmagic-design.DaVinciResolve","com.canva.affinity","com.epicgames.UnrealEditor","com.figma.Desktop",)"
    R"("com.figma.DesktopBeta","com.granola.app","com.linear","com.todesktop.2601167vjw8xe",)"
    R"("com.unity3d.UnityEditor5.x","notion.id","org.blenderfoundation.blender"])";

std::string apps_line(const std::string& apps) {
    return R"({"apps":[)" + apps + R"(],"bundleIds":)" + CATALOGUE_IDS + R"(,"type":"running-apps"})";
}

headless::HeadlessProcess application(std::uint32_t pid, std::string bundle_id, std::string name, double launched) {
    headless::HeadlessProcess p;
    p.pid = pid;
    p.start = platform::ProcessStart{1, 0};
    p.application.bundle_identifier = std::move(bundle_id);
    p.application.bundle_path = "/Applications/" + name + ".app";
    p.application.bundle_executable = "/Applications/" + name + ".app/Contents/MacOS/" + name;
    p.application.executable = p.application.bundle_executable;
    p.application.launched_at_ms = launched;
    return p;
}

TEST(RunningApps, LaunchesAndQuitsSendTheCatalogueApplicationsRunning) {
    PermissionApp t;
    auto& processes = t.desktop->processes();
    auto borrowed = application(12, "com.linear", "Linear", 5);
    borrowed.application.executable = "/Applications/Linear.app/Contents/MacOS/Helper";
    auto no_date = application(13, "com.granola.app", "Granola", 0);
    no_date.application.launched_at_ms.reset();
    auto quitting = application(14, "com.adobe.Photoshop", "Photoshop", 6);
    quitting.application.terminated = true;
    for (auto p : {application(10, "com.figma.Desktop", "Figma", 1700000000123.5), application(11, "org.other", "Other", 2),
                   borrowed, no_date, quitting})
        processes.set(std::move(p));
    const std::string figma = R"({"bundleId":"com.figma.Desktop","path":"/Applications/Figma.app","startedAt":1700000000123.5})";

    connections::observe_running_apps(*t.app);
    EXPECT_EQ(t.lines(), Lines{apps_line(figma)}) << "sent once, straight away";

    processes.set(application(20, "notion.id", "Notion", 1700000001000.0), true);
    t.app->turn_loop_for(std::chrono::milliseconds(20));
    const std::string notion = R"({"bundleId":"notion.id","path":"/Applications/Notion.app","startedAt":1700000001000.0})";
    EXPECT_EQ(t.lines(), Lines{apps_line(figma + "," + notion)});

    processes.quit(10, /*keep_listed=*/true);
    t.app->turn_loop_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.lines(), Lines{apps_line(notion)}) << "a quitting application still listed is left out";
}

// ---- outside links and stacking ---------------------------------------------------

TEST(OpenUrl, OnlySecureLinksWithoutCredentialsReachTheOpener) {
    PermissionApp t;
    struct Case {
        const char* url;
        Result<bool> opener;
        shell::Json reply;
        std::optional<std::string> opened;
        bool throws = false;
    };
    const Case cases[] = {
        {"https://login.example.com/a?b=1", true, {{"ok", nullptr}}, "https://login.example.com/a?b=1"},
        {"HTTPS://Login.Example.COM/a", true, {{"ok", nullptr}}, "https://login.example.com/a"},
        {"http://login.example.com/", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"file:///etc/passwd", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"wynd-login://callback", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"https://user@login.example.com/", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"https://user:secret@login.example.com/", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"https://:secret@login.example.com/", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"not a url", true, {{"err", "Invalid login URL."}}, std::nullopt},
        {"https://login.example.com/", false, {{"err", "Could not open the browser. Try Open login page."}},
         "https://login.example.com/"},
        {"https://login.example.com/", base::fail("cannot start"),
         {{"err", "Could not open the browser. Try Open login page."}}, "https://login.example.com/"},
        // The blocking task itself fails: the desktop's call threw.
        {"https://login.example.com/", true, {{"err", "Could not open the browser."}}, "https://login.example.com/",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        t.desktop->workspace().set_answer(c.opener);
        t.desktop->workspace().set_throws(c.throws);
        const auto before = t.desktop->workspace().requests().size();
        EXPECT_EQ(t.call("open_url", {{"url", c.url}}), c.reply);
        const auto requests = t.desktop->workspace().requests();
        if (!c.opened) {
            EXPECT_EQ(requests.size(), before);
            continue;
        }
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().operation, platform::OpenOperation::open_url);
        EXPECT_EQ(requests.back().operands, std::vector<std::string>{*c.opened});
    }
    EXPECT_TRUE(t.call("open_url", {{"url", 5}}).contains("err"));
}

TEST(FrameStacking, OnlyTheBundledPagesChangeIt) {
    PermissionApp t(/*grant_check=*/false);
    const std::string remote = "https://remote.example/app";
    struct Case {
        const char* command;
        shell::Json args;
        std::string url;
        shell::Json reply;
    };
    const Case cases[] = {
        {"set_frame_stacking", {{"enabled", true}}, OWN_PAGE, {{"ok", true}}},
        {"set_frame_stacking", {{"enabled", false}}, OWN_PAGE, {{"ok", false}}},
        {"lower_render_frames", shell::Json::object(), OWN_PAGE, {{"ok", nullptr}}},
        {"set_frame_stacking", {{"enabled", true}}, remote,
         {{"err", "Only the bundled UI may change render frame stacking."}}},
        {"lower_render_frames", shell::Json::object(), remote,
         {{"err", "Only the bundled UI may change render frame stacking."}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.url);
        const std::string label = "caller-" + std::to_string(n++);
        ASSERT_TRUE(t.app->create_window({.label = label, .url = c.url}));
        EXPECT_EQ(t.call(c.command, c.args, label, c.url), c.reply);
    }
    EXPECT_TRUE(t.call("set_frame_stacking", shell::Json::object()).contains("err")) << "enabled is required";
}

}  // namespace
}  // namespace wynd::testing
