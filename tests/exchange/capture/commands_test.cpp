// The capture commands through the whole bridge (grant check, update gate,
// dispatcher) on the headless desktop, with the stand-in capture tool: who
// may call which command, what Screen Recording and window observation
// change, and the races between a picture and the window it shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include <wynd/build_settings.hpp>

#include "backends/headless/headless.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "context/release_channel/registry.hpp"
#include "exchange/capture/capture.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/screencapture/capture.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string OWN_PAGE = "wynd-page://localhost/window.html";
const std::string REMOTE_ORIGIN = "https://ud.zoded.app";
const std::string REMOTE_PAGE = REMOTE_ORIGIN + "/cobalt/";
const std::string OTHER_PAGE = "https://elsewhere.example/page";
const std::string ACTIVE_ONLY = "Only the active experimental UI may use this bridge.";
const std::string DECLINED =
    "Screen Recording access is not granted yet. Complete the macOS permission flow, then check access again.";
const std::string RESTART =
    "Screen Recording is on for Wynd, but macOS applies it after Wynd restarts. Quit and reopen Wynd.";
const std::string PICTURE = "\x89PNG picture bytes";

Json failure(const std::string& kind, const std::string& message) {
    return Json{{"err", {{"kind", kind}, {"message", message}}}};
}

// Wynd with its windows `window` (own page) and `main` (the remote
// interface, active), two other applications (pid 7 catalogued as Figma,
// pid 8 not) with one window each, and the stand-in tool writing PICTURE.
struct CaptureApp {
    testing::TempDir root{"wynd-capture-commands"};
    std::optional<std::string> old_tmpdir;
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;

    CaptureApp() {
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
        ::setenv("TMPDIR", root.path().c_str(), 1);
        screencapture::set_tool(WYND_CAPTURE_TOOL);
        screen_recording::MUTATION.store(0);
        screen_recording::RESTART_REQUIRED.store(0);
        EXPECT_TRUE(dispatch::register_all_commands());
        auto binding = std::make_shared<AppBinding>();
        auto table = std::shared_ptr<const context::GrantTable>(&context::builtin_grant_table(),
                                                                [](const context::GrantTable*) {});
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        shell::Builder builder;
        builder.invoke_handler(commands(binding));
        builder.access_check(context::make_access_check(table));
        auto built = builder.build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
        binding->bind(*app);
        app->manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
            fs::path("/nonexistent/experimental-ui.json"), skin::State{skin::Skin::custom, "", true, std::nullopt}, "",
            std::nullopt));
        skin::set_extra_origin(REMOTE_ORIGIN);
        for (auto [label, url] : {std::pair{"window", OWN_PAGE}, {"main", REMOTE_PAGE}}) {
            shell::WindowConfig config;
            config.label = label;
            config.url = url;
            config.visible = true;
            if (!app->create_window(config)) throw std::runtime_error("window");
        }
        if (auto held = app_windows::observe::BUNDLES().lock()) (*held)->clear();
        process(7, "com.figma.Desktop");
        process(8, "com.example.other");
        rows(10);
        scenario(Json::array({{{"copy", (root / "picture").string()}}}));
        std::ofstream(root / "picture", std::ios::binary) << PICTURE;
    }
    ~CaptureApp() {
        app_windows::stop();
        set_task_hook({});
        skin::set_extra_origin(std::nullopt);
        screencapture::set_tool({});
        if (old_tmpdir) ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    void process(std::uint32_t pid, std::string bundle) {
        headless::HeadlessProcess p;
        p.pid = pid;
        p.start = platform::ProcessStart{1000 + pid, 0};
        p.application.bundle_identifier = std::move(bundle);
        desktop->processes().set(std::move(p));
    }
    // The other applications' windows, front to back: pid 8's, then
    // Figma's at x = `figma_x`.
    void rows(double figma_x) {
        desktop->window_list().set({{.owner_pid = 8, .owner_name = "Other", .name = "", .x = 0, .y = 0,
                                     .width = 300, .height = 200, .number = 21},
                                    {.owner_pid = 7, .owner_name = "Figma", .name = "Board", .x = figma_x, .y = 40,
                                     .width = 640, .height = 480, .number = 22}});
    }
    void scenario(const Json& steps) const {
        std::ofstream(root / "capture-scenario.json") << Json{{"steps", steps}};
    }
    void screen_recording(const std::string& state) {
        screen_recording::MUTATION.store(0);
        screen_recording::RESTART_REQUIRED.store(0);
        auto& privacy = desktop->privacy();
        privacy.set_screen_capture_allowed(state == "granted");
        if (state == "not granted")
            privacy.set_probe({platform::ProbeError{"SCStreamErrorDomain", -3801, "declined"}});
        else
            privacy.set_probe({platform::ProbeContent{}});  // granted, usable after a restart
    }
    // The identifier the source gives the window of `pid` (a pass of the
    // test's own).
    std::string id_of(std::uint32_t pid) {
        auto scanned = scan(*app);
        if (!scanned) return "epoch-0-window-1";
        for (const auto& window : scanned->windows)
            if (window.app.pid == pid) return window.id;
        return "none";
    }

    // The reply as the page gets it: {"ok":…}, {"ok":[<byte values>],
    // "bytes":true} or {"err":…}.
    Json call(const std::string& command, Json args, const std::string& window, const std::string& url) {
        auto reply = desktop->invoke(window, url, command, std::move(args), {}, 60s);
        if (!reply) return Json{{"no reply", reply.error()}};
        if (const auto* bytes = std::get_if<shell::Bytes>(&reply->body))
            return Json{{reply->ok ? "ok" : "err", Json(*bytes)}, {"bytes", true}};
        return Json{{reply->ok ? "ok" : "err", std::get<Json>(reply->body)}};
    }
};

Json bounds(double x, double y, double width, double height) {
    return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

TEST(CaptureCommands, CallerScreenRecordingAndObservationDecideEachReply) {
    CaptureApp t;
    struct Caller {
        const char* name;
        const char* window;
        std::string url;
    };
    const Caller callers[] = {{"own", "window", OWN_PAGE}, {"active remote", "main", REMOTE_PAGE},
                              {"other", "main", OTHER_PAGE}};
    // Which callers the window grants admit, and which check runs then.
    struct Command {
        const char* name;
        bool own_granted;
        bool remote_granted;
        bool own_check;   // skin::shell_or_page_url, else skin::active_page
        bool screen_recording;
        bool observation;
        bool plain_text_errors;
    };
    const Command commands[] = {
        {"capture_wynd", true, false, true, true, false, false},
        {"capture_window", true, true, true, true, true, false},
        {"capture_apps", true, true, true, true, true, false},
        {"capture_windows", false, true, false, false, true, false},
        {"capture_display", false, true, false, true, false, false},
        {"app_read", false, true, false, false, false, true},
        {"app_quit", false, true, false, false, false, true},
    };
    const auto info = app_read(*t.app).to_json();
    for (const auto& command : commands) {
        for (const auto& caller : callers) {
            for (const std::string sr : {"granted", "not granted", "restart required"}) {
                for (const bool observing : {true, false}) {
                    const std::string trace = std::string(command.name) + " from " + caller.name + ", " + sr +
                                              (observing ? ", observing" : ", not observing");
                    SCOPED_TRACE(trace);
                    t.screen_recording(sr);
                    if (observing) app_windows::start(*t.app);
                    else app_windows::stop();
                    const bool own = std::string(caller.name) == "own";
                    const bool remote = std::string(caller.name) == "active remote";
                    Json args = Json::object();
                    if (std::string(command.name) == "capture_window") args["id"] = t.id_of(7);
                    if (std::string(command.name) == "app_quit" && remote) continue;  // ends the process: below
                    const int probes = t.desktop->privacy().counts().probes;
                    const Json reply = t.call(command.name, args, caller.window, caller.url);

                    Json expected;
                    if (own ? !command.own_granted : !command.remote_granted) {
                        ASSERT_TRUE(reply.contains("err")) << reply.dump();
                        EXPECT_TRUE(reply["err"].is_string()) << "the shell refuses without a grant";
                        continue;
                    }
                    const bool passes_check = remote || (own && command.own_check);
                    if (!passes_check) {
                        expected = command.plain_text_errors ? Json{{"err", ACTIVE_ONLY}} : failure("access", ACTIVE_ONLY);
                    } else if (command.screen_recording && sr == "not granted") {
                        expected = Json{{"err",
                                         {{"kind", "permission"}, {"message", DECLINED},
                                          {"domain", "SCStreamErrorDomain"}, {"code", -3801}}}};
                    } else if (command.screen_recording && sr == "restart required") {
                        expected = failure("restartRequired", RESTART);
                    } else if (command.observation && !observing) {
                        expected = failure("target", std::string(OBSERVATION_UNAVAILABLE));
                    } else if (std::string(command.name) == "capture_apps") {
                        expected = Json{{"ok", Json::array({Json{{"app", "Figma"},
                                                                 {"title", "Board"},
                                                                 {"bounds", bounds(10, 40, 640, 480)},
                                                                 {"front", false},
                                                                 {"id", t.id_of(7)}}})}};
                    } else if (std::string(command.name) == "capture_windows") {
                        // Without Screen Recording the window list has no titles.
                        const std::string title = sr == "granted" ? "Board" : "";
                        expected = Json{{"ok", Json::array({Json{{"app", "Other"}, {"title", ""},
                                                                 {"bounds", bounds(0, 0, 300, 200)}, {"front", true}},
                                                            Json{{"app", "Figma"}, {"title", title},
                                                                 {"bounds", bounds(10, 40, 640, 480)},
                                                                 {"front", false}}})}};
                    } else if (std::string(command.name) == "app_read") {
                        expected = Json{{"ok", info}};
                    } else {
                        expected = Json{{"ok", Json(shell::to_bytes(PICTURE))}, {"bytes", true}};
                    }
                    EXPECT_EQ(reply.dump(), expected.dump());
                    const bool asks = command.screen_recording && passes_check;
                    if (!asks || sr == "granted")
                        EXPECT_EQ(t.desktop->privacy().counts().probes, probes) << "no Screen Recording request";
                }
            }
        }
    }
}

}  // namespace
}  // namespace wynd::capture

namespace wynd::capture {
namespace {

// A catalogue of `count` applications "app{i}" with the bundle identifier
// "com.app{i}".
app_identities::Identities catalogue_of(int count) {
    Json connections = Json::object();
    for (int i = 0; i < count; ++i) {
        const auto name = "app" + std::to_string(100 + i);
        connections[name] = {{"label", name}, {"bundleIds", {"com." + name}}};
    }
    auto read = app_identities::read_identities(Json{{"connections", connections}, {"browsers", Json::array()}}.dump());
    if (!read) throw std::runtime_error(read.error());
    return *read;
}

app_windows::ObservedWindow window_of(int app) {
    app_windows::ObservedWindow window;
    window.app.bundle_id = app < 0 ? "com.uncatalogued" : "com.app" + std::to_string(100 + app);
    return window;
}

TEST(CaptureSelection, EachCatalogedApplicationGetsItsFrontWindowInFirst) {
    struct Case {
        const char* name;
        int applications;
        std::vector<int> pass;  // the application of each window, front to back; -1 uncatalogued
        std::vector<std::size_t> kept;
    };
    auto interleaved = [](int applications, int windows_each) {
        std::vector<int> pass;
        for (int w = 0; w < windows_each; ++w)
            for (int a = 0; a < applications; ++a) pass.push_back(a);
        return pass;
    };
    auto range = [](std::size_t from, std::size_t to) {
        std::vector<std::size_t> out;
        for (auto i = from; i < to; ++i) out.push_back(i);
        return out;
    };
    const Case cases[] = {
        {"three applications with five windows each", 3, interleaved(3, 5), range(0, 15)},
        {"seventeen applications with one window each: the backmost is left out", 17, interleaved(17, 1),
         range(0, 16)},
        {"twenty applications with two windows each: the sixteen frontmost first windows", 20, interleaved(20, 2),
         range(0, 16)},
        {"an application's second window waits behind another's first", 17,
         {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"uncatalogued windows take no place", 2, {-1, 0, -1, 1}, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<app_windows::ObservedWindow> windows;
        for (int app : c.pass) windows.push_back(window_of(app));
        EXPECT_EQ(catalog_windows(windows, catalogue_of(c.applications)), c.kept);
    }
}

TEST(CaptureAppRead, TheReleaseChannelIsStableOnlyWhenTheRegistryHasAStableChannel) {
    EXPECT_EQ(release_channel_of(Json{{"channels", {{"dev", Json::object()}, {"stable", Json::object()}}}}), "stable");
    EXPECT_EQ(release_channel_of(Json{{"channels", {{"dev", Json::object()}, {"beta", Json::object()}}}}), "dev");
    EXPECT_EQ(release_channel_of(Json{{"stable", Json::object()}}), "dev");
    CaptureApp t;
    const auto info = app_read(*t.app).to_json();
    EXPECT_EQ(info["version"], WYND_VERSION);
    EXPECT_EQ(info["releaseChannel"], release_channel_of(release_channel::registry()));
    const std::string commit = info["commit"];
    EXPECT_EQ(commit.size(), 40u);
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The picture's window or Wynd's own window changes while the tool runs
// (the stand-in waits for the test's go-ahead meanwhile), or the task
// throws.
TEST(CaptureCommands, APictureWhoseWindowChangedMeanwhileIsRefused) {
    struct Case {
        const char* name;
        const char* command;
        std::function<void(CaptureApp&)> meanwhile;
        Json expected;
    };
    const Case cases[] = {
        {"a window moved by one point", "capture_window", [](CaptureApp& t) { t.rows(11); },
         failure("target", std::string(WINDOW_CHANGED))},
        {"a window that did not move", "capture_window", [](CaptureApp&) {},
         Json{{"ok", Json(shell::to_bytes(PICTURE))}, {"bytes", true}}},
        {"Wynd's window made again under another number", "capture_wynd",
         [](CaptureApp& t) {
             ASSERT_TRUE(t.app->get_webview_window("window")->close());
             shell::WindowConfig config;
             config.label = "window";
             config.url = OWN_PAGE;
             config.visible = true;
             ASSERT_TRUE(t.app->create_window(config));
         },
         failure("target", std::string(WYND_CHANGED))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp t;
        app_windows::start(*t.app);
        const auto started = t.root / "started";
        const auto go = t.root / "go";
        t.scenario(Json::array({{{"copy", (t.root / "picture").string()}},
                                {{"mark", started.string()}},
                                {{"wait", go.string()}}}));
        Json args = Json::object();
        if (std::string(c.command) == "capture_window") args["id"] = t.id_of(7);
        const std::string window = std::string(c.command) == "capture_wynd" ? "window" : "main";
        const std::string url = window == "window" ? OWN_PAGE : REMOTE_PAGE;
        auto reply = std::async(std::launch::async, [&] { return t.call(c.command, args, window, url); });
        // This thread serves the loop meanwhile (the commands read Wynd's
        // window number there).
        for (int i = 0; i < 2000 && !fs::exists(started); ++i) t.desktop->turn_loop_for(5ms);
        ASSERT_TRUE(fs::exists(started));
        c.meanwhile(t);
        std::ofstream(go) << "";
        while (reply.wait_for(0s) != std::future_status::ready) t.desktop->turn_loop_for(5ms);
        EXPECT_EQ(reply.get().dump(), c.expected.dump());
    }
}

TEST(CaptureCommands, AnIdentifierOfAnUncataloguedWindowIsNotPictured) {
    CaptureApp t;
    app_windows::start(*t.app);
    EXPECT_EQ(t.call("capture_window", Json{{"id", t.id_of(8)}}, "main", REMOTE_PAGE).dump(),
              failure("target", std::string(NOT_PICTURED)).dump());
}

TEST(CaptureCommands, ATaskThatThrowsAnswersThatTheCaptureStopped) {
    CaptureApp t;
    set_task_hook([] { throw std::runtime_error("broken"); });
    EXPECT_EQ(t.call("capture_display", Json::object(), "main", REMOTE_PAGE).dump(),
              failure("capture", std::string(TASK_STOPPED)).dump());
}

}  // namespace
}  // namespace wynd::capture
