// Notifications on the headless desktop: the record and its checks, the
// consumer registry and the routing of responses, the permission and the
// in-memory notification centre, the pictures, and the remote page's bridge.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/temp_dir.hpp"
#include "interface/links/links.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "main/startup/quit_restart.hpp"
#include "overlay/displays/displays.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/experimental_ui.hpp"
#include "permissions/notifications/notifications.hpp"
#include "permissions/permission_telemetry/main_bundle.hpp"
#include "shell/app.hpp"

namespace wynd::notifications {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using Center = headless::HeadlessNotificationCenter;
namespace facility = wynd::platform;

// A PNG header of the given size (what the check reads).
Bytes png(std::uint32_t width, std::uint32_t height, std::size_t total = 24) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (auto side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(side >> shift));
    out.resize(std::max(total, out.size()));
    return out;
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

std::string checked(std::string_view json, std::optional<Bytes> picture = std::nullopt) {
    auto read_one = notifications::read(json);
    if (!read_one) return "read: " + read_one.error();
    std::optional<std::span<const std::uint8_t>> view;
    if (picture) view = std::span<const std::uint8_t>(*picture);
    auto fine = check(*read_one, view);
    return fine ? "ok" : fine.error();
}

TEST(NotificationRecord, ReadAndCheckedInOrder) {
    const std::string sounds = "Basso, Blow, Bottle, Frog, Funk, Glass, Hero, Morse, Ping, Pop, Purr, Sosumi, Submarine, Tink";
    struct Case {
        std::string json;
        std::optional<Bytes> picture;
        std::string expected;
    };
    auto with_title = [](const std::string& title) { return R"({"id":"1","job":"j","title":")" + title + R"("})"; };
    const Case cases[] = {
        {R"({"id":"1","job":"j","title":"t","extra":5})", {}, "ok"},
        {R"({"id":"1","job":"j","title":"t","title":"u"})", {}, "read: duplicate field `title`"},
        {R"({"id":"1","job":"j"})", {}, "read: missing field `title`"},
        {R"({"id":"1","job":"j","title":"t","actions":["open","close"]})", {}, "read: unknown variant `close`, expected `open` or `read`"},
        {R"({"id":1,"job":"j","title":"t"})", {}, "read: invalid type for `id`: expected a string"},
        {R"(["1","j","t"])", {}, "ok"},
        {R"(["1","j","t",null,"b",null,["read"],"none"])", {}, "ok"},
        {R"(["1","j","t",null,"b",null,[],"none","x"])", {}, "read: invalid length 9, expected at most 8 elements"},
        {R"(["1","j"])", {}, "read: missing field `title`"},
        {with_title(repeat("a", 200)), {}, "ok"},
        {with_title(repeat("a", 201)), {}, "A notification's title is at most 200 characters."},
        {with_title(" " + repeat("a", 200)), {}, "A notification's title is at most 200 characters."},
        {with_title(repeat("\xF0\x9F\x99\x82", 200)), {}, "ok"},
        {with_title("   "), {}, "A notification needs a title."},
        {R"({"id":" ","job":"","title":""})", {}, "A notification needs a id."},
        {R"({"id":"1","job":"\u3000","title":"t"})", {}, "A notification needs a job."},
        {R"({"id":"1","job":"j","title":"t","subtitle":""," body":""})", {}, "ok"},
        {R"({"id":"1","job":"j","title":"t","subtitle":")" + repeat("s", 201) + "\"}", {}, "A notification's subtitle is at most 200 characters."},
        {R"({"id":"1","job":"j","title":"t","body":")" + repeat("b", 1000) + "\"}", {}, "ok"},
        {R"({"id":"1","job":"j","title":"t","body":")" + repeat("b", 1001) + "\"}", {}, "A notification's body is at most 1000 characters."},
        {R"({"id":"1","job":"j","title":"t","url":"wynd://job/1#top"})", {}, "ok"},
        {R"({"id":"1","job":"j","title":"t","url":"https://example.com/"})", {}, "A notification opens an wynd:// link only."},
        {R"({"id":"1","job":"j","title":"t","sound":"basso"})", {}, "A notification's sound is default, none, or one of " + sounds + "."},
        {R"({"id":"1","job":"j","title":"t","sound":"Basso"})", {}, "ok"},
        {R"({"id":"1","job":"j","title":"t"})", png(16, 1024), "ok"},
        {R"({"id":"1","job":"j","title":"t"})", png(15, 16), "The notification's picture must be between 16 and 1024 pixels on each side."},
        {R"({"id":"1","job":"j","title":"t"})", png(15, 16, 1048577), "The notification's picture must be a PNG of at most 1048576 bytes."},
        {R"({"id":"1","job":"j","title":"t"})", Bytes(23, 0), "The notification's picture must be a PNG."},
    };
    for (const auto& one : cases) EXPECT_EQ(checked(one.json, one.picture), one.expected) << one.json;

    auto link = checked(R"({"id":"1","job":"j","title":"t","url":"not an address"})");
    EXPECT_TRUE(link.starts_with("A notification's link is not an address: ")) << link;

    auto defaults = notifications::read(R"({"id":"1","job":"j","title":"t"})");
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->subtitle);
    EXPECT_EQ(defaults->body, "");
    EXPECT_FALSE(defaults->url);
    EXPECT_TRUE(defaults->actions.empty());
    EXPECT_EQ(defaults->sound, "default");
}

class NotificationsOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::chmod(runtime_.path().c_str(), 0700);
        ASSERT_NO_THROW(app_.start_app());
        app().manage<links::Links>();
        app().manage<displays::Displays>();
        // As set-up does: delivering a link or a response brings the
        // application forward through its Lifecycle.
        app().manage<Lifecycle>(app_lifecycle());
        app().manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
            "/nonexistent/experimental-ui.json", skin::State{}, "", std::nullopt));
        platform::set_executable_path("/Applications/Wynd.app/Contents/MacOS/wynd-desktop");
        app().manage<Notifications>();
        ASSERT_TRUE(platform::install(app()));
        experimental_ui::install(app());
        responses::install(app());
    }
    void TearDown() override {
        platform::set_executable_path(std::nullopt);
        permission_telemetry::set_main_bundle(std::nullopt);
        skin::set_extra_origin(std::nullopt);
    }

    shell::AppHandle app() const { return *app_.app; }
    Center& center() { return app_.desktop->notification_center(); }
    Notifications& registry() { return app().state<Notifications>(); }

    // Runs what was posted to the main thread.
    void settle() { app_.desktop->turn_loop_for(std::chrono::milliseconds(20)); }

    std::vector<std::string> held_ids(const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& one : registry().held(name)) ids.push_back(one.id);
        return ids;
    }

    wynd::testing::TempDir runtime_;
    testing::HeadlessApp app_;
};

TEST_F(NotificationsOnDesktop, HeldResponsesKeepSixteenAndGoToTheNextCallbackOldestFirst) {
    for (int i = 0; i < 17; ++i) responded(app(), "read", "later", Taken{std::to_string(i), "j", Action::read, {}});
    auto held = held_ids("later");
    ASSERT_EQ(held.size(), 16u);
    EXPECT_EQ(held.front(), "1");

    std::vector<std::string> seen;
    registry().register_consumer("later", [&](const Taken& taken) {
        seen.push_back(taken.id);
        return taken.id != "3" && taken.id != "7";  // refuse two
    });
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen.front(), "1");
    EXPECT_EQ(held_ids("later"), (std::vector<std::string>{"3", "7"}));
}

TEST_F(NotificationsOnDesktop, ACallbackThatThrowsBreaksTheRegistry) {
    responded(app(), "read", "fragile", Taken{"1", "j", Action::read, {}});
    registry().register_consumer("fragile", [](const Taken&) -> bool { throw std::runtime_error("boom"); });
    bool called = false;
    registry().register_consumer("other", [&](const Taken&) { return called = true; });
    responded(app(), "read", "other", Taken{"2", "j", Action::read, {}});
    EXPECT_FALSE(called);
    EXPECT_TRUE(registry().held("other").empty());
}

TEST_F(NotificationsOnDesktop, ResponsesGoToTheLinkTheApplicationOrTheConsumer) {
    struct Case {
        std::string action;
        std::optional<std::string> url;
        bool link_kept;
        bool held;
    };
    const Case cases[] = {
        {"open", "wynd://job/7", true, false},
        {std::string(facility::DEFAULT_ACTION), "wynd://job/8", true, false},
        {"open", std::nullopt, false, false},
        {"open", "not a url", false, false},
        {"read", "wynd://job/9", false, true},
        {std::string(facility::DISMISS_ACTION), "wynd://job/10", false, false},
    };
    for (const auto& one : cases) {
        responded(app(), one.action, "watcher", Taken{"x", "j", Action::read, one.url});
        auto kept = app().state<links::Links>().fields.lock().value()->last;
        EXPECT_EQ(kept.has_value(), one.link_kept) << one.action;
        app().state<links::Links>().fields.lock().value()->last.reset();
        EXPECT_EQ(registry().held("watcher").size(), one.held ? 1u : 0u) << one.action;
        registry().register_consumer("watcher", [](const Taken&) { return true; });
        registry().register_consumer("watcher");
    }
}

TEST_F(NotificationsOnDesktop, TheStateFollowsTheBundleAndTheCentre) {
    using A = facility::NotificationAuthorization;
    using Error = facility::NotificationAuthorizationError;
    struct Case {
        std::string name;
        std::string executable;
        std::optional<A> status;
        Center::RequestAnswer request;
        std::string read;
        std::string requested;
    };
    const std::string unsupported =
        R"({"supported":false,"permission":"unsupported","reason":"Open the installed Wynd app to use notifications."})";
    const std::string bundle = "/Applications/Wynd.app/Contents/MacOS/wynd-desktop";
    const Case cases[] = {
        {"unbundled", "/opt/wynd/wynd-desktop", A::authorized, {}, unsupported, unsupported},
        {"lower-case folder", "/Applications/Wynd.app/Contents/macos/wynd-desktop", A::authorized, {}, unsupported, unsupported},
        {"provisional", bundle, A::provisional, {}, R"({"supported":true,"permission":"granted","reason":null})",
         R"({"supported":true,"permission":"granted","reason":null})"},
        {"ephemeral", bundle, A::ephemeral, {}, R"({"supported":true,"permission":"granted","reason":null})",
         R"({"supported":true,"permission":"granted","reason":null})"},
        {"granted flag false", bundle, A::denied, {}, R"({"supported":true,"permission":"denied","reason":null})",
         R"({"supported":true,"permission":"denied","reason":null})"},
        {"not allowed, denied", bundle, A::denied, {Error{"UNErrorDomain", "Notifications are not allowed.", 1}, true},
         R"({"supported":true,"permission":"denied","reason":null})", R"({"supported":true,"permission":"denied","reason":null})"},
        {"not allowed, undetermined", bundle, A::not_determined, {Error{"UNErrorDomain", "Notifications are not allowed.", 1}, true},
         R"({"supported":true,"permission":"undetermined","reason":null})", "Notifications are not allowed."},
        {"another error", bundle, A::denied, {Error{"NSCocoaErrorDomain", "Something else.", 1}, true},
         R"({"supported":true,"permission":"denied","reason":null})", "Something else."},
        {"no answer", bundle, std::nullopt, {std::nullopt, false}, "The notification center did not answer.",
         "The notification center did not answer."},
    };
    auto text = [](const Result<State>& state) { return state ? state->to_json().dump() : state.error(); };
    for (const auto& one : cases) {
        platform::set_executable_path(one.executable);
        center().set_authorization(one.status);
        center().set_request_answer(one.request);
        EXPECT_EQ(text(operate(app(), "read")), one.read) << one.name;
        EXPECT_EQ(text(operate(app(), "request")), one.requested) << one.name;
    }
    EXPECT_EQ(text(operate(app(), "Read")), "Unknown notification permission operation.");
    platform::set_executable_path("/opt/wynd/wynd-desktop");
    EXPECT_EQ(text(operate(app(), "openSettings")), "Open the installed Wynd app to use notifications.");
    EXPECT_EQ(platform::install(app()).error(), "Open the installed Wynd app to use notifications.");
}

TEST_F(NotificationsOnDesktop, TheSettingsLinkNamesTheBundleFromThirteenOn) {
    EXPECT_EQ(platform::settings_link("app.wynd.desktop", {12, 7, 0}),
              "x-apple.systempreferences:com.apple.preference.notifications");
    EXPECT_EQ(platform::settings_link("app.wynd.desktop", {13, 0, 0}),
              "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=app.wynd.desktop");
    EXPECT_EQ(platform::settings_link(std::nullopt, {15, 0, 0}),
              "x-apple.systempreferences:com.apple.preference.notifications");
}

TEST_F(NotificationsOnDesktop, RequestsAreFiledWithEveryField) {
    auto post = [&](const std::string& json) {
        auto notification = notifications::read(json);
        EXPECT_TRUE(notification) << json;
        return app().state<responses::Responses>().handle.post(app(), *notification, std::nullopt);
    };
    ASSERT_TRUE(post(R"({"id":"42","job":"j1","title":"T","subtitle":"S","body":"B","url":"wynd://job/1","actions":["read","open","read"],"sound":"Ping"})"));
    ASSERT_TRUE(post(R"({"id":"43","job":"j2","title":"T","actions":[],"sound":"none"})"));
    auto filed = center().filed();
    ASSERT_EQ(filed.size(), 2u);
    EXPECT_EQ(filed[0].identifier, "responses:42");
    EXPECT_EQ(filed[0].thread, "j1");
    EXPECT_EQ(filed[0].subtitle, "S");
    EXPECT_EQ(filed[0].category, "wynd.job.open-read");
    EXPECT_EQ(filed[0].sound, facility::NotificationRequest::Sound::named);
    EXPECT_EQ(filed[0].sound_file, "Ping.aiff");
    EXPECT_EQ(filed[0].user_info, (std::map<std::string, std::string>{
                                      {"consumer", "responses"}, {"id", "42"}, {"job", "j1"}, {"url", "wynd://job/1"}}));
    EXPECT_FALSE(filed[1].category);
    EXPECT_EQ(filed[1].sound, facility::NotificationRequest::Sound::none);
    EXPECT_FALSE(filed[1].user_info.contains("url"));

    center().set_filing(Center::Filing::refuse, "The centre is full.");
    EXPECT_EQ(post(R"({"id":"44","job":"j","title":"T"})").error(), "The centre is full.");
    center().set_filing(Center::Filing::never_answer);
    EXPECT_EQ(post(R"({"id":"45","job":"j","title":"T"})").error(), "The notification center did not answer.");
    platform::set_executable_path("/opt/wynd/wynd-desktop");
    EXPECT_EQ(post(R"({"id":"46","job":"j","title":"T"})").error(), "Open the installed Wynd app to use notifications.");
}

TEST_F(NotificationsOnDesktop, PicturesArePrivateFreshFilesRemovedWithTheirNotification) {
    auto notification = *notifications::read(R"({"id":"p","job":"j","title":"T"})");
    auto picture = png(32, 32);
    const auto& handle = app().state<responses::Responses>().handle;
    const auto folder = runtime_.path() / "wynd-notifications";
    const std::string pid = std::to_string(::getpid());

    ASSERT_TRUE(handle.post(app(), notification, picture));
    auto first = center().filed().back().picture;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent_path(), folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto n = std::stoul(first->filename().string().substr(pid.size() + 1));
    EXPECT_EQ(first->filename().string(), pid + "-" + std::to_string(n) + ".png");

    // A symlink planted at the next name is neither followed nor replaced.
    const auto target = runtime_.path() / "target";
    std::ofstream(target) << "mine";
    const auto planted = folder / (pid + "-" + std::to_string(n + 1) + ".png");
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    notification.id = "q";
    ASSERT_TRUE(handle.post(app(), notification, picture));
    auto second = center().filed().back().picture;
    EXPECT_EQ(second->filename().string(), pid + "-" + std::to_string(n + 2) + ".png");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");

    // Dismissed: gone, with its file; the other consumer's is untouched.
    handle.dismiss(app(), {"p"});
    EXPECT_FALSE(std::filesystem::exists(*first));
    EXPECT_TRUE(std::filesystem::exists(*second));
    EXPECT_EQ(center().shown(), std::vector<std::string>{"responses:q"});
    app().state<experimental_ui::Page>().handle.dismiss(app(), {"q"});
    EXPECT_EQ(center().shown(), std::vector<std::string>{"responses:q"});
    auto removals = center().removals();
    handle.dismiss(app(), {});
    EXPECT_EQ(center().removals(), removals);

    // A refused attachment leaves no file behind.
    center().set_filing(Center::Filing::refuse_attachment, "Unsupported attachment.");
    notification.id = "r";
    EXPECT_EQ(handle.post(app(), notification, picture).error(), "The notification's picture was not taken: Unsupported attachment.");
    EXPECT_FALSE(std::filesystem::exists(folder / (pid + "-" + std::to_string(n + 3) + ".png")));

    // A folder that is not private is refused.
    center().set_filing(Center::Filing::accept);
    ::chmod(folder.c_str(), 0755);
    auto refused = handle.post(app(), notification, picture);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("The notification's picture was not kept: ")) << refused.error();
}

TEST_F(NotificationsOnDesktop, SetUpRemovesOnlyThePicturesOfEndedProcesses) {
    const auto folder = runtime_.path() / "wynd-notifications";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const auto stale = folder / (std::to_string(ended) + "-0.png");
    const auto ours = folder / (std::to_string(::getpid()) + "-900.png");
    const auto living = folder / (std::to_string(::getppid()) + "-0.png");
    const auto other = folder / "notes.txt";
    for (const auto& file : {stale, ours, living, other}) std::ofstream(file) << "x";
    ASSERT_TRUE(platform::install(app()));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(ours));
    EXPECT_TRUE(std::filesystem::exists(living));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// A process killed with its status items shown leaves their icon folder in
// the runtime folder; the next start removes it, and nothing else.
TEST_F(NotificationsOnDesktop, SetUpRemovesOnlyTheStatusFoldersOfEndedProcesses) {
    const auto ended_pid = [] {
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        return pid;
    };
    const auto status_folder = [&](pid_t pid) { return runtime_.path() / ("wynd-status-" + std::to_string(pid)); };
    const auto stale = status_folder(ended_pid());
    const auto living = status_folder(::getppid());
    const auto ours = status_folder(::getpid());
    for (const auto& folder : {stale, living, ours}) {
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::ofstream(folder / "icon.png") << "x";
    }
    // An ended process's name on a link to a folder, on a file, and on a
    // folder of another user: none of them is a folder of ours.
    const auto target = runtime_.path() / "elsewhere";
    ASSERT_TRUE(std::filesystem::create_directory(target));
    std::ofstream(target / "keep.txt") << "mine";
    const auto link = status_folder(ended_pid());
    std::filesystem::create_directory_symlink(target, link);
    const auto file = status_folder(ended_pid());
    std::ofstream(file) << "x";
    const auto named = runtime_.path() / "wynd-status-x1";
    ASSERT_TRUE(std::filesystem::create_directory(named));
    // Only a privileged test may give a folder away.
    std::optional<std::filesystem::path> theirs;
    if (::geteuid() == 0) {
        theirs = status_folder(ended_pid());
        ASSERT_TRUE(std::filesystem::create_directory(*theirs));
        ASSERT_EQ(::chown(theirs->c_str(), 4242, 4242), 0);
    }

    ASSERT_TRUE(platform::install(app()));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(living / "icon.png"));
    EXPECT_TRUE(std::filesystem::exists(ours / "icon.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(target / "keep.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_TRUE(std::filesystem::exists(named));
    if (theirs) {
        EXPECT_TRUE(std::filesystem::exists(*theirs));
    }
}

// The bridge's framing.
Bytes frame(const std::string& json, const Bytes& picture = {}, std::optional<std::uint32_t> declared = std::nullopt) {
    std::uint32_t n = declared.value_or(static_cast<std::uint32_t>(json.size()));
    Bytes out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

TEST(NotificationBridge, UnpackReadsTheFrame) {
    const std::string json = R"({"id":"1","job":"j","title":"t"})";
    struct Case {
        std::string name;
        Bytes body;
        std::string expected;
    };
    const Case cases[] = {
        {"declares nothing", frame(""), "The notification is not as the bridge sends it: "},
        {"one byte short", frame(json, {}, json.size() + 1), "The notification must be sent as the bridge frames it."},
        {"under four bytes", Bytes{0, 0, 0}, "The notification must be sent as the bridge frames it."},
        {"exact, no picture", frame(json), "ok, no picture"},
        {"array", frame(R"(["1","j","t"])"), "ok, no picture"},
        {"picture", frame(json, png(16, 16)), "ok, 24 bytes"},
        {"huge length", frame("{}", {}, 0xFFFFFFFFu), "The notification must be sent as the bridge frames it."},
        {"huge aligned length", frame("{}", {}, 0xFFFFFFFCu), "The notification must be sent as the bridge frames it."},
    };
    for (const auto& one : cases) {
        auto unpacked = experimental_ui::unpack(one.body);
        std::string got = !unpacked ? unpacked.error()
                          : unpacked->picture ? "ok, " + std::to_string(unpacked->picture->size()) + " bytes"
                                              : "ok, no picture";
        if (one.expected.ends_with(": ")) EXPECT_TRUE(got.starts_with(one.expected)) << one.name << ": " << got;
        else EXPECT_EQ(got, one.expected) << one.name;
    }
}

class RemotePageBridge : public NotificationsOnDesktop {
protected:
    const std::string remote_url = "https://ud.zoded.app/";

    void activate_remote() {
        auto held = app().state<skin::Experimental>().state.lock();
        (*held)->active = true;
        skin::set_extra_origin(std::string("https://ud.zoded.app"));
    }
    void open_main() {
        shell::WindowConfig config;
        config.label = "main";
        config.url = remote_url;
        ASSERT_TRUE(app().create_window(std::move(config)));
        auto answer = app_.desktop->invoke("main", remote_url, std::string(shell::EVENT_LISTEN_COMMAND),
                                       Json{{"event", std::string(experimental_ui::ACTION_EVENT)}, {"handler", 1}});
        ASSERT_TRUE(answer) << answer.error();
    }
    std::vector<std::string> events() {
        std::vector<std::string> ids;
        for (const auto& entry : app_.desktop->take_evaluations("main"))
            if (entry.contains("event") && entry["event"] == experimental_ui::ACTION_EVENT) ids.push_back(entry["payload"]["id"]);
        return ids;
    }
    void post(const std::string& id) {
        auto posted = experimental_ui::notification_post(
            app(), "main", remote_url, frame(R"({"id":")" + id + R"(","job":"j","title":"t","actions":["read"]})"));
        ASSERT_TRUE(posted) << posted.error();
        EXPECT_EQ(*posted, id);
    }
};

TEST_F(RemotePageBridge, MarkReadWaitsForTheReadingPage) {
    activate_remote();
    open_main();
    post("a");
    post("b");
    post("b");  // a second post under one id replaces the first
    EXPECT_EQ(center().shown(), (std::vector<std::string>{"experimental-ui:a", "experimental-ui:b"}));
    ASSERT_TRUE(center().click("experimental-ui:a", "read"));
    ASSERT_TRUE(center().click("experimental-ui:b", "read"));
    settle();
    EXPECT_TRUE(events().empty());

    ASSERT_TRUE(experimental_ui::notification_read(app(), "main", remote_url));
    EXPECT_EQ(events(), (std::vector<std::string>{"a", "b"}));

    // A reload holds them again until the new page reads.
    experimental_ui::page_loading(app(), "main");
    post("c");
    ASSERT_TRUE(center().click("experimental-ui:c", "read"));
    settle();
    EXPECT_TRUE(events().empty());
    ASSERT_TRUE(experimental_ui::notification_read(app(), "main", remote_url));
    EXPECT_EQ(events(), std::vector<std::string>{"c"});

    // A click on the body opens its link, never the page's event.
    post("d");
    ASSERT_TRUE(center().click("experimental-ui:d", facility::DEFAULT_ACTION));
    settle();
    EXPECT_TRUE(events().empty());
}

TEST_F(RemotePageBridge, EveryCommandRefusesWhileTheRemoteInterfaceIsOff) {
    open_main();
    const std::string refusal = "Only the active experimental UI may use this bridge.";
    EXPECT_EQ(experimental_ui::notification_post(app(), "main", remote_url, frame("{}")).error(), refusal);
    EXPECT_EQ(experimental_ui::notification_read(app(), "main", remote_url).error(), refusal);
    EXPECT_EQ(experimental_ui::notification_request(app(), "main", remote_url).error(), refusal);
    EXPECT_EQ(experimental_ui::notification_dismiss(app(), "main", remote_url, {}).error(), refusal);
}

}  // namespace
}  // namespace wynd::notifications
