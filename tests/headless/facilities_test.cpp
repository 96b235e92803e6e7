// The headless desktop's facilities as modules reach them, through the
// application handle: the workspace records what it is asked to open
// outside (and the control socket reports it), the OS-version facts answer
// the version the desktop holds. The control socket's operations, spread
// over the facilities' files, are all listed in the protocol comment.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/opener/opener.hpp"
#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"
#include "shell/app.hpp"
#include "shell/dialogs.hpp"

namespace wynd {
namespace {

struct HeadlessApp {
    std::optional<shell::App> app;
    std::optional<shell::AppHandle> handle;
    headless::HeadlessDesktop* desktop = nullptr;

    explicit HeadlessApp(std::unique_ptr<headless::HeadlessDesktop> made = std::make_unique<headless::HeadlessDesktop>()) {
        desktop = made.get();
        auto built = shell::Builder().build(std::move(made));
        if (!built) throw std::runtime_error(built.error());
        app.emplace(std::move(*built));
        handle.emplace(app->handle());
    }
};

TEST(HeadlessWorkspace, RecordsWhatTheApplicationOpensFromAnyThread) {
    HeadlessApp app;
    const shell::AppHandle handle = *app.handle;

    EXPECT_EQ(opener::open_url(handle, "https://wynd.example/download"), true);
    std::thread other([handle] {
        EXPECT_EQ(opener::open(handle, "/home/user/Projects A"), true);
        EXPECT_EQ(opener::open_url_with(handle, "org.example.Mail", "mailto:a@wynd.example"), true);
        EXPECT_EQ(opener::reveal(handle, "/home/user/b.txt"), true);
        EXPECT_EQ(opener::open_with(handle, "Preview", "/home/user/c.png"), true);
    });
    other.join();

    const std::vector<std::string> expected{"https://wynd.example/download", "mailto:a@wynd.example"};
    EXPECT_EQ(app.desktop->workspace().opened_outside(), expected);
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"opened_external"})"),
              R"({"ok":["https://wynd.example/download","mailto:a@wynd.example"]})");
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"open_requests"})"),
              R"({"ok":[{"operation":"open_url","operands":["https://wynd.example/download"]},)"
              R"({"operation":"open","operands":["/home/user/Projects A"]},)"
              R"({"operation":"open_url_with","operands":["org.example.Mail","mailto:a@wynd.example"]},)"
              R"({"operation":"reveal","operands":["/home/user/b.txt"]},)"
              R"({"operation":"open_with","operands":["Preview","/home/user/c.png"]}]})");
}

// A worker thread that still holds the application handle keeps opening
// while the application ends under it: every open reaches the desktop, none
// touches a facility that is gone (the sanitizer build checks the latter).
TEST(HeadlessWorkspace, AWorkerOpensWhileTheApplicationEnds) {
    auto app = std::make_unique<HeadlessApp>();
    const shell::AppHandle handle = *app->handle;
    std::atomic<int> opened = 0;
    std::atomic<bool> stop = false;
    std::thread worker([handle, &opened, &stop] {
        auto open = [&] {
            auto answer = opener::open_url(handle, "https://wynd.example/" + std::to_string(opened.load()));
            EXPECT_EQ(answer, true);
            ++opened;
        };
        while (!stop.load()) open();
        // Seen only once the App is gone.
        for (int i = 0; i < 100; ++i) open();
    });
    while (opened.load() < 100) std::this_thread::yield();
    app.reset();  // the App goes: its loop is shut down, queued tasks dropped
    stop = true;
    worker.join();
    auto& desktop = dynamic_cast<headless::HeadlessDesktop&>(handle.backend());
    EXPECT_EQ(desktop.workspace().opened_outside().size(), static_cast<std::size_t>(opened.load()));
}

TEST(HeadlessOsVersion, AnswersFromTheEnvironmentAtStartThenWhatATestSets) {
    struct Case {
        const char* text;  // WYND_HEADLESS_OS_VERSION; null: unset
        platform::OsVersion expected;
    } cases[] = {
        {nullptr, {15, 0, 0}},     {"14.6.1", {14, 6, 1}}, {"14", {14, 0, 0}},    {"13.7", {13, 7, 0}},
        {"26.1.0", {26, 1, 0}},    {"", {15, 0, 0}},       {"14.x", {15, 0, 0}},  {"14.6.1.2", {15, 0, 0}},
        {"14.", {15, 0, 0}},       {"-14", {15, 0, 0}},    {" 14", {15, 0, 0}},   {"14.6 ", {15, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        if (c.text) ::setenv("WYND_HEADLESS_OS_VERSION", c.text, 1);
        else ::unsetenv("WYND_HEADLESS_OS_VERSION");
        HeadlessApp app(headless::HeadlessDesktop::from_environment());
        EXPECT_EQ(app.handle->facilities().os_version.current(), c.expected);
    }
    ::unsetenv("WYND_HEADLESS_OS_VERSION");

    HeadlessApp app;
    EXPECT_EQ(app.handle->facilities().os_version.current(), (platform::OsVersion{15, 0, 0}));
    app.desktop->os_version().set({14, 6, 1});
    std::thread other([handle = *app.handle] { EXPECT_EQ(handle.facilities().os_version.current(), (platform::OsVersion{14, 6, 1})); });
    other.join();
}

TEST(HeadlessWorkspace, OpeningAnswersWhatTheSocketSet) {
    HeadlessApp app;
    const shell::AppHandle handle = *app.handle;
    const std::pair<const char*, Result<bool>> answers[] = {
        {R"({"op":"open_answer","answer":false})", false},
        {R"({"op":"open_answer","answer":"No application knows this link."})",
         base::fail("No application knows this link.")},
        {R"({"op":"open_answer","answer":true})", true},
    };
    for (const auto& [line, answer] : answers) {
        EXPECT_EQ(headless::handle_control_line(*app.desktop, line), R"({"ok":null})");
        EXPECT_EQ(opener::open_url(handle, "x-apple.systempreferences:pane"), answer) << line;
    }
    EXPECT_EQ(app.desktop->workspace().opened_outside().size(), 3u) << "each try is recorded";
}

TEST(HeadlessWorkspace, NamesTheApplicationsTheSocketSetAndRecordsDownloads) {
    HeadlessApp app;
    auto& workspace = app.handle->facilities().workspace;
    EXPECT_EQ(workspace.default_application("/f/a.png"), std::nullopt) << "a desktop that knows no application at first";
    EXPECT_EQ(headless::handle_control_line(
                  *app.desktop, R"({"op":"set_file_apps","bundles":{"com.example.view":"/Apps/View.app"},)"
                                R"("defaults":{"/f/a.png":"/Apps/View.app"},"able":{"/f/a.png":["/Apps/Paint.app","/Apps/View.app"]}})"),
              R"({"ok":null})");
    EXPECT_EQ(workspace.default_application("/f/a.png"), (platform::Application{"/Apps/View.app", std::nullopt}));
    EXPECT_EQ(workspace.applications_for("/f/a.png"),
              (std::vector<platform::Application>{{"/Apps/Paint.app", std::nullopt}, {"/Apps/View.app", std::nullopt}}));
    EXPECT_EQ(workspace.applications_for("/f/b.png"), std::vector<platform::Application>{});
    EXPECT_EQ(workspace.application_for_identifier("com.example.view"), (platform::Application{"/Apps/View.app", std::nullopt}));
    EXPECT_EQ(workspace.application_for_identifier("com.example.none"), std::nullopt);
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"set_file_apps","able":{"/f/a.png":"/Apps/Paint.app"}})"),
              R"({"err":"\"bundles\" and \"defaults\" map texts to texts, \"able\" texts to lists of texts."})");
    // The whole table is replaced.
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"set_file_apps"})"), R"({"ok":null})");
    EXPECT_EQ(workspace.default_application("/f/a.png"), std::nullopt);

    std::thread other(
        [handle = *app.handle] { handle.facilities().workspace.note_download("/home/u/Downloads/a.zip"); });
    other.join();
    workspace.note_download("/home/u/Downloads/b.pdf");
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"noted_downloads"})"),
              R"({"ok":["/home/u/Downloads/a.zip","/home/u/Downloads/b.pdf"]})");
}

TEST(HeadlessWorkspace, OpensAppLinksTheWayAndWithTheHandlersTheSocketSet) {
    HeadlessApp app;
    auto& workspace = app.handle->facilities().workspace;
    EXPECT_EQ(workspace.app_links(), platform::AppLinks::by_bundle_identifier) << "the macOS way at first";
    EXPECT_FALSE(workspace.handles_scheme("paper"));
    EXPECT_EQ(headless::handle_control_line(
                  *app.desktop, R"({"op":"scheme_handlers","bySchemeHandler":true,"schemes":["paper","https"]})"),
              R"({"ok":null})");
    EXPECT_EQ(workspace.app_links(), platform::AppLinks::by_scheme_handler);
    EXPECT_TRUE(workspace.handles_scheme("paper"));
    EXPECT_FALSE(workspace.handles_scheme("figma"));
    const std::string refusal = R"({"err":"\"bySchemeHandler\" must be a boolean and \"schemes\" a list of texts."})";
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"scheme_handlers","bySchemeHandler":false})"), refusal);
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"scheme_handlers","bySchemeHandler":1,"schemes":[]})"),
              refusal);
    EXPECT_EQ(headless::handle_control_line(*app.desktop,
                                            R"({"op":"scheme_handlers","bySchemeHandler":false,"schemes":["paper",2]})"),
              refusal);
    EXPECT_EQ(workspace.app_links(), platform::AppLinks::by_scheme_handler) << "a refused line changes nothing";
    EXPECT_TRUE(workspace.handles_scheme("paper"));
}

TEST(HeadlessPrivacy, TheModelAnswersWhatTheSocketSet) {
    HeadlessApp app;
    auto& privacy = app.handle->facilities().privacy;
    EXPECT_TRUE(privacy.screen_capture_allowed()) << "a desktop without privacy controls at first";
    EXPECT_EQ(privacy.automation_permission("com.adobe.Photoshop", true), -600);
    auto set = headless::handle_control_line(*app.desktop, R"({"op":"privacy","screenCapture":false,"legacyAnswer":true,)"
        R"("probe":{"domain":"SCStreamErrorDomain","code":-3801,"description":"declined"},"trusted":false,)"
        R"("promptAnswer":false,"frontmost":"com.apple.systempreferences","automation":{"com.adobe.Photoshop":-1743}})");
    EXPECT_EQ(set, R"({"ok":null})");
    EXPECT_FALSE(privacy.screen_capture_allowed());
    std::optional<platform::ProbeAnswer> probed;
    privacy.probe_screen_capture([&](platform::ProbeAnswer answer) { probed = answer; });
    ASSERT_TRUE(probed && std::holds_alternative<platform::ProbeError>(*probed));
    EXPECT_EQ(std::get<platform::ProbeError>(*probed).code, -3801);
    EXPECT_TRUE(privacy.request_screen_capture());
    EXPECT_TRUE(privacy.screen_capture_allowed()) << "the legacy request granted access";
    EXPECT_FALSE(privacy.prompt_accessibility());
    EXPECT_FALSE(privacy.accessibility_trusted());
    EXPECT_EQ(privacy.frontmost_bundle_identifier(), "com.apple.systempreferences");
    EXPECT_EQ(privacy.automation_permission("com.adobe.Photoshop", true), -1743);

    // A held probe completes when the socket says so; an asking check of an
    // undecided target waits for the user's answer.
    EXPECT_EQ(headless::handle_control_line(*app.desktop,
                  R"({"op":"privacy","probe":"hold","automation":{"com.adobe.InDesign":-1744}})"), R"({"ok":null})");
    int completions = 0;
    privacy.probe_screen_capture([&](platform::ProbeAnswer answer) {
        EXPECT_TRUE(std::holds_alternative<platform::ProbeNothing>(answer));
        ++completions;
    });
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"probe_complete","answer":"nothing","times":2})"),
              R"({"ok":1})");
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(privacy.automation_permission("com.adobe.InDesign", false), -1744) << "without asking: at once";
    std::thread asking([&] { EXPECT_EQ(privacy.automation_permission("com.adobe.InDesign", true), 0); });
    while (app.desktop->privacy().counts().automation_waiting == 0) std::this_thread::yield();
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"automation_answer","bundleId":"com.adobe.InDesign","status":0})"),
              R"({"ok":null})");
    asking.join();
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"privacy_counts"})"),
              R"({"ok":{"legacyRequests":1,"probes":2,"accessibilityPrompts":1,"automationPrompts":1,"automationWaiting":0,"frontmostQueries":1}})");
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"privacy","probe":"later"})"),
              R"({"err":"\"probe\" must be \"content\", \"nothing\", \"hold\" or {\"domain\",\"code\",\"description\"}."})");
}

TEST(HeadlessNotificationCenter, TheSocketSetsTheCentreListsTheFiledAndClicks) {
    HeadlessApp app;
    auto& center = app.handle->facilities().notification_center;
    auto control = [&](const std::string& line) { return headless::handle_control_line(*app.desktop, line); };
    EXPECT_EQ(control(R"({"op":"notifications","authorization":"provisional",)"
                      R"("requestAnswer":{"domain":"UNErrorDomain","code":1,"description":"Not allowed."},"filing":"accept"})"),
              R"({"ok":null})");
    EXPECT_EQ(center.authorization().wait().value(), platform::NotificationAuthorization::provisional);
    auto answer = center.request_authorization().wait().value();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message, "Not allowed.");

    platform::NotificationRequest request;
    request.identifier = "responses:42";
    request.title = "T";
    request.thread = "j";
    request.sound = platform::NotificationRequest::Sound::named;
    request.sound_file = "Ping.aiff";
    request.category = "wynd.job.read";
    request.user_info = {{"consumer", "responses"}, {"id", "42"}, {"job", "j"}};
    EXPECT_EQ(center.add(request).wait().value(), std::nullopt);
    EXPECT_EQ(control(R"({"op":"notifications_filed"})"),
              R"({"ok":[{"identifier":"responses:42","title":"T","subtitle":null,"body":"","thread":"j","sound":"Ping.aiff",)"
              R"("category":"wynd.job.read","picture":null,"userInfo":{"consumer":"responses","id":"42","job":"j"},"shown":true}]})");

    std::vector<std::string> responses;
    center.set_responder([&](platform::NotificationResponse response) {
        responses.push_back(response.action + " " + response.user_info["id"]);
    });
    EXPECT_EQ(control(R"({"op":"notification_click","identifier":"responses:42","action":"read"})"), R"({"ok":true})");
    EXPECT_EQ(control(R"({"op":"notification_click","identifier":"responses:42","action":"read"})"), R"({"ok":false})");
    EXPECT_EQ(responses, std::vector<std::string>{"read 42"});

    EXPECT_EQ(control(R"({"op":"notifications","filing":{"refuse":"Full."},"authorization":null,"requestAnswer":"nothing"})"),
              R"({"ok":null})");
    EXPECT_EQ(center.add(request).wait().value(), std::optional<std::string>("Full."));
    EXPECT_FALSE(center.authorization().wait());
    EXPECT_FALSE(center.request_authorization().wait());
    EXPECT_EQ(control(R"({"op":"notification_click","identifier":"x","action":"later"})"),
              R"({"err":"\"action\" must be \"body\", \"open\", \"read\" or \"dismiss\"."})");

    // A service that never replies: the answers stay pending until the
    // filing changes, which drops them unanswered.
    EXPECT_EQ(control(R"({"op":"notifications","filing":"hold"})"), R"({"ok":null})");
    auto first = center.add(request);
    auto second = center.add(request);
    EXPECT_EQ(app.desktop->notification_center().held(), 2u);
    EXPECT_FALSE(first.ready());
    EXPECT_FALSE(second.ready());
    EXPECT_EQ(control(R"({"op":"notifications","filing":"accept"})"), R"({"ok":null})");
    EXPECT_EQ(app.desktop->notification_center().held(), 0u);
    EXPECT_EQ(first.wait().error(), base::WaitError::abandoned);
    EXPECT_EQ(second.wait().error(), base::WaitError::abandoned);
    EXPECT_EQ(control(R"({"op":"notifications","filing":"later"})"),
              R"({"err":"\"filing\" must be \"accept\", \"never\", \"hold\", {\"refuse\":…} or {\"refuseAttachment\":…}."})");
}

TEST(HeadlessActivity, DeactivatingTakesTheFocusAndChangesReachTheObservers) {
    HeadlessApp app;
    std::vector<std::string> seen;
    app.handle->observe_activity([&](const shell::ActivityChange& change) {
        seen.push_back((change.label.empty() ? std::string("active") : change.label) + (change.value ? "+" : "-"));
    });
    ASSERT_TRUE(app.handle->create_window({.label = "window", .url = "wynd-page://localhost/window.html"}));
    app.handle->turn_loop_for(std::chrono::milliseconds(5));
    auto& activity = app.handle->facilities().activity;
    EXPECT_TRUE(activity.application_active());
    // Lines handled on the main thread: the desktop acts when its loop turns.
    auto control = [&](const char* line) {
        auto answer = headless::handle_control_line(*app.desktop, line);
        app.handle->turn_loop_for(std::chrono::milliseconds(5));
        return answer;
    };
    EXPECT_EQ(control(R"({"op":"activate","active":false})"), R"({"ok":null})");
    EXPECT_FALSE(activity.application_active());
    EXPECT_FALSE(app.desktop->window("window")->focused) << "no window keeps the focus of an inactive application";
    EXPECT_EQ(control(R"({"op":"focus","window":"window","focused":true})"),
              R"({"ok":null})");
    EXPECT_TRUE(activity.application_active()) << "focusing a window activates the application";
    EXPECT_EQ(control(R"({"op":"minimize","window":"window","minimized":true})"),
              R"({"ok":null})");
    EXPECT_EQ(activity.window_minimized("window"), true);
    EXPECT_FALSE(app.desktop->window("window")->focused);
    EXPECT_FALSE(activity.window_minimized("none"));
    EXPECT_EQ(seen, (std::vector<std::string>{"active-", "active+", "window+"}));
    EXPECT_EQ(control(R"({"op":"minimize","window":"none","minimized":true})"),
              R"({"err":"The window none does not exist."})");
}

// The names after `{"op":"` in the comment at the head of control_protocol.cpp.
std::set<std::string> documented_operations() {
    std::ifstream file(std::string(WYND_SOURCE_DIR) + "/src/backends/headless/control_protocol.cpp");
    std::string line, head;
    while (std::getline(file, line) && line.starts_with("//")) head += line + "\n";
    std::set<std::string> names;
    const std::regex op(R"re(\{"op":"([a-z_]+)")re");
    for (auto it = std::sregex_iterator(head.begin(), head.end(), op); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(HeadlessControl, EveryOperationIsServedAndListedInTheProtocolComment) {
    std::set<std::string> served;
    for (const auto& operation : headless::control::all_operations())
        EXPECT_TRUE(served.insert(std::string(operation.name)).second) << operation.name << " is served twice";
    EXPECT_EQ(documented_operations(), served);

    // The dispatcher finds each group's operations; an unknown one is named.
    headless::HeadlessDesktop desktop;
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"opened_external"})"), R"({"ok":[]})");
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"alerts"})"), R"({"ok":null})");
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"paste"})"), R"({"err":"The operation paste is not known."})");
}

// Screens, native windows, shapes and the pointer as the control socket
// sets and reads them: a screen change reaches the application, a user's
// move reaches the move handler from inside the call.
TEST(HeadlessControl, ScreensWindowsShapesAndThePointer) {
    HeadlessApp app;
    auto& desktop = *app.desktop;
    int screen_changes = 0;
    std::vector<std::string> moved;
    desktop.screens().on_change([&] { ++screen_changes; });
    desktop.native_windows().on_moved([&](const std::string& label) { moved.push_back(label); });

    EXPECT_EQ(headless::handle_control_line(
                  desktop, R"({"op":"set_screens","screens":[{"frame":[0,0,1440,900],"visibleFrame":[0,0,1440,875],"number":7}]})"),
              R"({"ok":true})");
    EXPECT_EQ(screen_changes, 1);
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"screens"})"),
              R"({"ok":[{"number":7,"frame":[0.0,0.0,1440.0,900.0],"visibleFrame":[0.0,0.0,1440.0,875.0],)"
              R"("scale":1.0,"mm":[0.0,0.0],"builtIn":false}]})");

    shell::WindowConfig config;
    config.label = "overlay";
    config.url = "wynd-page://localhost/overlay.html";
    config.transparent = true;
    ASSERT_TRUE(app.handle->create_window(config));
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"user_moves","window":"overlay","frame":[10,300,400,500]})"),
              R"({"ok":true})");
    EXPECT_EQ(moved, std::vector<std::string>{"overlay"});
    EXPECT_EQ(app.handle->get_webview_window("overlay")->frame().value(), (shell::Frame{10, 100, 400, 500}));
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"native_window","window":"overlay"})"),
              R"({"ok":{"number":1,"level":0,"behaviour":0,"movable":true,"opaque":false,"shadow":true,)"
              R"("ignoresMouse":false,"ignoreWrites":0,"glass":[]}})");

    auto transaction = desktop.input_shapes().begin();
    const std::vector<platform::LocalRect> rects{{1, 2, 3, 4}};
    ASSERT_TRUE(transaction->set_shape(1, rects));
    transaction->commit();
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"shape_commits"})"),
              R"({"ok":[[{"window":1,"rects":[[1.0,2.0,3.0,4.0]]}]]})");

    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"set_pointer","x":5,"y":6,"buttons":1})"), R"({"ok":true})");
    EXPECT_EQ(desktop.pointer().read().value(), (platform::PointerState{5, 6, 1}));
}

}  // namespace
}  // namespace wynd

namespace wynd {
namespace {

// The pasteboard and the dialogs as the control socket drives them: a test
// outside the process copies, sees the dialogs the application opened with
// their settings, and answers them.
TEST(HeadlessDialogsAndPasteboard, TheControlSocketCopiesListsAndAnswers) {
    HeadlessApp app;
    const shell::AppHandle handle = *app.handle;
    EXPECT_EQ(headless::handle_control_line(
                  *app.desktop, R"({"op":"set_pasteboard","items":[[{"type":"public.utf8-plain-text","text":"hi"},{"type":"public.png","base64":"iVBO"}]]})"),
              R"({"ok":null})");
    auto contents = handle.facilities().pasteboard.read_general();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->change_count, 1u);
    ASSERT_EQ(contents->items.size(), 1u);
    EXPECT_EQ(*contents->first("public.utf8-plain-text"), "hi");
    EXPECT_EQ(*contents->first("public.png"), std::string("\x89\x50\x4e", 3));
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"set_pasteboard","items":[[{"type":1}]]})"),
              R"({"err":"A pasteboard entry needs a text \"type\"."})");

    std::optional<Result<shell::OpenPanelAnswer>> opened;
    std::optional<Result<shell::SavePanelAnswer>> saved;
    std::thread opener([&] { opened = shell::open_panel(handle, {shell::OpenPanelRequest::Choose::files, "Attach files"}); });
    std::thread saver([&] { saved = shell::save_panel(handle, {"Export log", "x.tar.gz", std::nullopt}); });
    std::string listed;
    for (int i = 0; i < 2000 && app.desktop->panels().size() < 2; ++i) app.desktop->turn_loop_for(std::chrono::milliseconds(2));
    listed = headless::handle_control_line(*app.desktop, R"({"op":"panels"})");
    const bool open_first = app.desktop->panels().front().kind == "open-files";
    const std::string open_id = open_first ? "1" : "2", save_id = open_first ? "2" : "1";
    EXPECT_NE(listed.find(R"({"id":)" + open_id + R"(,"kind":"open-files","settings":{"title":"Attach files"}})"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"({"id":)" + save_id + R"(,"kind":"save","settings":{"title":"Export log","name":"x.tar.gz","folder":null}})"), std::string::npos) << listed;
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"answer_panel","id":)" + open_id + R"(,"answer":"/x"})"),
              R"({"err":"An open panel is answered with null or an array of entries."})");
    EXPECT_EQ(headless::handle_control_line(
                  *app.desktop, R"({"op":"answer_panel","id":)" + open_id + R"(,"answer":[{"path":"/a"},{"url":"file:///b"}]})"),
              R"({"ok":null})");
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"answer_panel","id":)" + save_id + R"(,"answer":null})"),
              R"({"ok":null})");
    opener.join();
    saver.join();
    ASSERT_TRUE(opened && *opened && **opened);
    EXPECT_EQ(***opened, (std::vector<shell::PanelEntry>{{shell::PanelEntry::Kind::path, "/a"},
                                                         {shell::PanelEntry::Kind::url, "file:///b"}}));
    ASSERT_TRUE(saved && *saved);
    EXPECT_FALSE(**saved) << "cancelled";
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"drag","window":"nowhere","kind":"enter"})"),
              R"({"err":"The window nowhere does not exist."})");
}

// A dialog still open when the desktop shuts down answers its caller with an
// error instead of leaving it waiting.
TEST(HeadlessDialogsAndPasteboard, ShuttingDownEndsTheWaitForAnOpenDialog) {
    HeadlessApp app;
    const shell::AppHandle handle = *app.handle;
    std::optional<Result<shell::SavePanelAnswer>> saved;
    std::thread saver([&] { saved = shell::save_panel(handle, {}); });
    for (int i = 0; i < 2000 && app.desktop->panels().empty(); ++i) app.desktop->turn_loop_for(std::chrono::milliseconds(2));
    ASSERT_EQ(app.desktop->panels().size(), 1u);
    app.desktop->shutdown();
    saver.join();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);
}

}  // namespace
}  // namespace wynd

namespace wynd {
namespace {

// An installation hides the application; tests of whole processes read it
// through the control socket.
TEST(HeadlessApplication, TheControlSocketSaysWhetherTheApplicationIsHidden) {
    HeadlessApp app;
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"application"})"), R"({"ok":{"hidden":false}})");
    ASSERT_TRUE(app.handle->hide_application());
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"application"})"), R"({"ok":{"hidden":true}})");
    ASSERT_TRUE(app.handle->show_application());
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"application"})"), R"({"ok":{"hidden":false}})");
}

// The menus, the status area and hot keys as the control socket reads and
// drives them, from a thread other than the main one as an outside test
// would.
TEST(HeadlessControl, MenusStatusItemsAndHotKeys) {
    HeadlessApp app;
    auto& desktop = *app.desktop;
    std::vector<std::string> chosen;
    desktop.menus().on_menu_event([&](const std::string& id) { chosen.push_back(id); });
    auto menu = desktop.menus().new_menu();
    ASSERT_TRUE(menu->append(platform::Menus::item("open", "Open")));
    ASSERT_TRUE(desktop.status_items().create({"tray", {}, "Tip", menu, true, {}}));
    ASSERT_TRUE(desktop.global_shortcuts().register_hot_key(*platform::parse_accelerator("Alt+K")));
    int presses = 0;
    desktop.global_shortcuts().on_event([&](const platform::HotKey&, bool pressed) { presses += pressed; });

    std::vector<std::string> answers;
    std::atomic<bool> finished{false};
    std::thread outside([&] {
        for (const char* line : {
                 R"({"op":"menu_click","id":"open"})",
                 R"({"op":"menu_click","path":["Edit","Undo"]})",
                 R"({"op":"first_responder","webview":"page"})",
                 R"({"op":"menu_click","path":["Edit","Redo"]})",
                 R"({"op":"first_responder"})",
                 R"({"op":"fail_menu_insert"})",
                 R"({"op":"hot_key","accelerator":"alt+k"})",
                 R"({"op":"hot_key","accelerator":"Alt+J"})",
                 R"({"op":"hot_keys"})",
                 R"({"op":"status_item","id":"tray","frame":[1,2,3,4],"screen":7})",
                 R"({"op":"menu_click","id":"nothing"})",
             })
            answers.push_back(headless::handle_control_line(desktop, line));
        finished.store(true);
    });
    while (!finished.load()) desktop.turn_loop_for(std::chrono::milliseconds(2));
    outside.join();
    EXPECT_EQ(answers[0], R"({"ok":true})");
    EXPECT_EQ(answers[4], R"({"ok":{"responder":"page","sent":["undo","redo"]}})");
    EXPECT_EQ(answers[6], R"({"ok":true})");
    EXPECT_EQ(answers[7], R"({"ok":false})");
    EXPECT_EQ(answers[8], R"({"ok":["Alt+K"]})");
    EXPECT_EQ(answers[10], R"({"err":"No menu item has the id nothing."})");
    EXPECT_EQ(chosen, std::vector<std::string>{"open"});
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(menu->append(platform::Menus::separator()));
    auto place = desktop.status_items().place("tray");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->frame, (platform::SystemRect{1, 2, 3, 4}));
    EXPECT_EQ(place->screen, 7u);
    const auto items = shell::Json::parse(headless::handle_control_line(desktop, R"({"op":"status_items"})"));
    EXPECT_EQ(items["ok"][0]["menu"][0]["title"], "Open");
}

TEST(HeadlessObservation, TheSocketSetsWindowsProcessesAndTheNetwork) {
    HeadlessApp app;
    auto line = [&](const char* request) { return headless::handle_control_line(*app.desktop, request); };

    EXPECT_EQ(line(R"({"op":"window_list","entries":[{"number":1.0},"x",null]})"), R"({"ok":true})");
    EXPECT_EQ(line(R"({"op":"window_list"})"), R"({"ok":[{"number":1.0},"x",null]})") << "entries kept as given";
    EXPECT_EQ(line(R"({"op":"window_list","entries":null})"), R"({"ok":true})");
    EXPECT_EQ(app.handle->facilities().window_list.on_screen(), std::nullopt) << "no list at all";
    EXPECT_EQ(line(R"({"op":"window_list","entries":5})"), R"({"err":"window_list needs \"entries\" as an array or null."})");

    EXPECT_EQ(line(R"({"op":"process","pid":7,"start":[900,5],"bundleId":"com.b","bundlePath":"/A/B.app",)"
                   R"("bundleExecutable":"/A/B.app/Contents/MacOS/B","executable":"/A/B.app/Contents/MacOS/B","launchedAt":1.5})"),
              R"({"ok":true})");
    EXPECT_EQ(line(R"({"op":"process","pid":8})"), R"({"ok":true})");
    auto& processes = app.handle->facilities().processes;
    EXPECT_EQ(processes.start_time(7), (platform::ProcessStart{900, 5}));
    EXPECT_EQ(processes.start_time(8), std::nullopt) << "no start: unreadable";
    EXPECT_EQ(processes.bundle_identifier(7), "com.b");
    ASSERT_EQ(processes.running_applications().size(), 2u);
    EXPECT_EQ(processes.running_applications()[0].launched_at_ms, 1.5);
    int heard = 0;
    processes.observe_launches([&] { ++heard; });
    EXPECT_EQ(line(R"({"op":"process_quit","pid":7,"keepListed":true})"), R"({"ok":true})");
    app.handle->turn_loop_for(std::chrono::milliseconds(10));
    EXPECT_EQ(heard, 1) << "a quit is posted to the main thread";
    EXPECT_TRUE(processes.running_applications()[0].terminated);
    EXPECT_EQ(line(R"({"op":"process","pid":-1})"), R"({"err":"process needs \"pid\" as a whole number."})");

    std::vector<std::uint32_t> reports;
    int address_changes = 0;
    EXPECT_EQ(line(R"({"op":"network","flags":6,"interfaces":["en0"],"store":{"State:/Network/Interface/en0/IPv4":7}})"),
              R"({"ok":true})");
    auto& network = app.handle->facilities().network;
    ASSERT_TRUE(network.follow([&](std::uint32_t flags) { reports.push_back(flags); }, [&] { ++address_changes; }));
    EXPECT_EQ(network.reachability_flags(), 6u);
    EXPECT_EQ(network.interface_names(), std::vector<std::string>{"en0"});
    ASSERT_TRUE(network.interface_states());
    EXPECT_EQ(network.interface_states()->at(0).value, 7);
    EXPECT_EQ(line(R"({"op":"network_report","kind":"reachability","flags":2})"), R"({"ok":true})");
    EXPECT_EQ(line(R"({"op":"network_report","kind":"addresses"})"), R"({"ok":true})");
    app.handle->turn_loop_for(std::chrono::milliseconds(10));  // the reports run on the main thread
    EXPECT_EQ(reports, std::vector<std::uint32_t>{2});
    EXPECT_EQ(address_changes, 1);
    EXPECT_EQ(line(R"({"op":"network","flags":null,"store":null,"followFails":true})"), R"({"ok":true})");
    EXPECT_EQ(network.reachability_flags(), std::nullopt);
    EXPECT_EQ(network.interface_states(), std::nullopt);
    EXPECT_FALSE(network.follow([](std::uint32_t) {}, [] {}));
}

}  // namespace
}  // namespace wynd
