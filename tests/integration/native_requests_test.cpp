// The runtime's native requests end to end: the real stand-in writes `native`
// lines on its output, the desktop's reader reads them, the router serves
// them, and the `native-result` lines come back on the stand-in's input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <png.h>
#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "base/base64.hpp"
#include "canvas/marlo_pane/mac.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/runtime/launch.hpp"
#include "main/startup/quit_restart.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/environment_capture/picture.hpp"
#include "observation/screencapture/capture.hpp"
#include "observation/window_list/window_list.hpp"
#include "permissions/desktop_capabilities/router.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/desktop.hpp"
#include "runtime/reader.hpp"
#include <sys/stat.h>
#include <functional>
#include "interface/skin/preference.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One application on the headless desktop whose runtime is the stand-in
// started through the real runtime host with the desktop's reply routes.
class NativeApp {
public:
    NativeApp() {
        auto built = shell::Builder().build(std::make_unique<headless::HeadlessDesktop>());
        if (!built) throw std::runtime_error(built.error());
        app_.emplace(std::move(*built));
        app = std::make_unique<shell::AppHandle>(app_->handle());
        app->manage<Restart>();
        app->manage<Lifecycle>(app_lifecycle());
        app->manage<update_enforcement::Enforcement>();
        app->manage<skin::Experimental>(std::filesystem::path("/nonexistent/experimental-ui.json"), skin::State{}, "",
                                        std::nullopt);
        auto launched = standin.launch(reply_routes(*app));
        if (!launched) throw std::runtime_error(launched.error());
        auto ready = PendingHost(std::move(*launched)).wait({});
        if (!ready) throw std::runtime_error(ready.error());
        auto created = Desktop::create(std::move(*ready));
        if (!created) throw std::runtime_error(created.error());
        runtime = std::shared_ptr<Desktop>(std::move(*created));
        app->manage_shared<Desktop>(runtime);
    }

    ~NativeApp() {
        environment_capture::set_capture({});
    }

    // The stand-in writes each line on its output, in order.
    void send(const std::vector<std::string>& lines) {
        send_host_line(*app, Json{{"type", "test-send"}, {"lines", lines}}.dump());
    }

    // Every line the stand-in received, once at least `count` native-result
    // lines are among them (or after the test's patience).
    std::vector<std::string> received_until(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            auto lines = standin.received(0);
            std::size_t results = 0;
            for (const auto& line : lines)
                if (line.find("\"native-result\"") != std::string::npos) ++results;
            if (results >= count || std::chrono::steady_clock::now() > deadline) return lines;
            app->turn_loop_for(5ms);
        }
    }

    // The outcomes by id, once `count` replies came; an id answered twice
    // fails the test.
    // A request read from its members, handed to the router directly.
    void route(const std::string& id, const std::string& fields) {
        auto read = base::json::parse_tracked("{" + fields + "}");
        ASSERT_TRUE(read) << read.error();
        auto operation = desktop_capabilities::Operation::read(*read);
        ASSERT_TRUE(operation) << operation.error();
        desktop_capabilities::from_runtime(*app, id, std::move(*operation));
    }

    void set_blocked(bool blocked) { app->state<update_enforcement::Enforcement>().blocked.store(blocked); }

    std::map<std::string, Json> outcomes(std::size_t count) {
        std::map<std::string, Json> by_id;
        for (const auto& line : received_until(count)) {
            auto value = Json::parse(line, nullptr, false);
            if (value.is_discarded() || value.value("type", "") != "native-result") continue;
            auto id = value["id"].get<std::string>();
            EXPECT_FALSE(by_id.contains(id)) << "answered twice: " << id;
            by_id[id] = value["outcome"];
        }
        return by_id;
    }

    StandinRun standin{"native"};
    std::optional<shell::App> app_;
    std::unique_ptr<shell::AppHandle> app;
    std::shared_ptr<Desktop> runtime;
};

std::string native(const std::string& id, const std::string& fields) {
    return R"({"type":"native","id":")" + id + "\"" + (fields.empty() ? "" : "," + fields) + "}";
}

// ---- the reader --------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string fields;  // the members beside type and id
};

// Lines the reader accepts: each id gets exactly one native-result.
const std::vector<ReadCase> ACCEPTED = {
    {"restart_with_undeclared_members", R"("operation":"restart","color":"blue","n":[1,2])"},
    {"tag_after_fields", R"("channel":"beta","operation":"updateChannel.select")"},
    {"numeric_tag_24", R"("operation":24)"},
    {"numeric_tag_0", R"("operation":0,"enabled":true)"},
    {"enabled_null", R"("operation":"experimentalUI","enabled":null)"},
    {"post_without_even_in_front",
     R"("operation":"notifications.post","notification":{"id":"n","job":"j","title":"t","body":"b"})"},
    {"post_picture_null",
     R"("operation":"notifications.post","notification":{"id":"n","job":"j","title":"t"},"picture":null,"evenInFront":true)"},
    {"max_side_0", R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":0)"},
    {"max_side_4294967295",
     R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":4294967295)"},
    {"sign_in_ticket_without_origin", R"("operation":"marloPane.signIn","session":"s","ticket":"t")"},
    {"tools_request_null",
     R"("operation":"marloPane.tools","session":"s","target":{"url":"u","conversationId":"c","extra":1},"request":null)"},
    {"read_nodes", R"("operation":"marloPane.readNodes","session":"s","nodeIds":["a","b"])"},
    {"account_null", R"("operation":"releaseGrants.accountChanged","account":null)"},
    {"folder", R"("operation":"folderAccess.read","folder":"downloads")"},
};

// Lines the reader refuses: no reply, and the reader stops there.
const std::vector<ReadCase> REFUSED = {
    {"no_operation", R"("channel":"beta")"},
    {"tag_in_other_case", R"("operation":"Restart")"},
    {"unknown_tag", R"("operation":"reboot")"},
    {"repeated_operation", R"("operation":"restart","operation":"restart")"},
    {"numeric_tag_30", R"("operation":30)"},
    {"numeric_tag_29_point_0", R"("operation":24.0)"},
    {"even_in_front_null",
     R"("operation":"notifications.post","notification":{"id":"n"},"evenInFront":null)"},
    {"max_side_minus_1", R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":-1)"},
    {"max_side_1_0", R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":1.0)"},
    {"max_side_1_5", R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":1.5)"},
    {"max_side_1e3", R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":1e3)"},
    {"max_side_4294967296",
     R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"},"maxSide":4294967296)"},
    {"window_target_undeclared",
     R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w","x":1},"maxSide":5)"},
    {"node_ids_number", R"("operation":"marloPane.readNodes","session":"s","nodeIds":["a",5])"},
    {"channel_capital", R"("operation":"updateChannel.select","channel":"Beta")"},
    {"account_number", R"("operation":"releaseGrants.accountChanged","account":5)"},
    {"repeated_declared_field", R"("operation":"automation.read","target":"a","target":"b")"},
    {"tools_without_request", R"("operation":"marloPane.tools","session":"s","target":{"url":"u","conversationId":"c"})"},
};

TEST(NativeReader, EveryAcceptedLineGetsExactlyOneReply) {
    NativeApp t;
    std::vector<std::string> lines;
    for (const auto& row : ACCEPTED) lines.push_back(native(row.name, row.fields));
    t.send(lines);
    auto outcomes = t.outcomes(ACCEPTED.size());
    for (const auto& row : ACCEPTED) EXPECT_TRUE(outcomes.contains(row.name)) << row.name;
    EXPECT_EQ(outcomes.size(), ACCEPTED.size());
}

// The stand-in writes `line` and then a readable request; the reader stops
// at `line`, so neither is answered.
void expect_refused(const std::string& line) {
    ASSERT_TRUE(Json::accept(line)) << "not JSON at all: " << line;
    NativeApp t;
    StderrCapture errors;
    t.send({line, native("after", R"("operation":"updateInstall")")});
    for (int i = 0; i < 1000 && errors.text().find("stopped reading") == std::string::npos; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_NE(errors.text().find("a line it cannot read"), std::string::npos);
    EXPECT_TRUE(t.outcomes(0).empty());
}

TEST(NativeReader, ARefusedLineGetsNoReplyAndEndsTheReading) {
    for (const auto& row : REFUSED) {
        SCOPED_TRACE(row.name);
        expect_refused(native(row.name, row.fields));
    }
}

TEST(NativeReader, AnIdThatIsNotATextRefusesTheLine) {
    expect_refused(R"({"type":"native","id":7,"operation":"restart"})");
}


// ---- the router ----------------------------------------------------------------

constexpr std::string_view PICTURE_TARGET = R"("target":{"sourceId":"s","sourceEpoch":1,"windowId":")";

std::string picture(const std::string& window) {
    return R"("operation":"window.picture",)" + std::string(PICTURE_TARGET) + window + R"("},"maxSide":64)";
}

// The capture answers by window id: "ok" a picture, "changed" a changed
// source, "throws" a job that ends without a result, anything else the
// default "unavailable".
environment_capture::Taken fake_capture(const app_windows::Target& target, std::uint32_t max_side) {
    if (target.window_id == "ok") return environment_capture::Picture{std::string("\xff\xd8\x00jpeg", 7), max_side, 2};
    if (target.window_id == "changed") return std::unexpected(environment_capture::Failure::source_changed);
    if (target.window_id == "throws") throw std::runtime_error("the capture broke");
    return std::unexpected(environment_capture::Failure::unavailable);
}

struct RouteCase {
    const char* id;
    std::string fields;
    std::string outcome;  // as bytes
};

TEST(NativeRouter, KindsAndSeamOutcomes) {
    NativeApp t;
    environment_capture::set_capture(fake_capture);
    const std::vector<RouteCase> rows = {
        {"install", R"("operation":"updateInstall")", R"({"Err":{"message":"No Wynd update is ready to install."}})"},
        {"cancel", R"("operation":"updateInstall.cancel")",
         R"({"Err":{"message":"No Wynd update is waiting to install."}})"},
        {"channel", R"("operation":"updateChannel.read")", R"({"Err":{"message":"Cannot read update state."}})"},
        {"ui", R"("operation":"experimentalUI","enabled":true)",
         R"({"Err":{"message":"Zoded UD is unavailable for this MARLO account."}})"},
        {"nodes", R"("operation":"marloPane.readNodes","session":"s","nodeIds":[])",
         R"({"Err":{"message":"MARLO canvas is unavailable."}})"},
        {"tools", R"("operation":"marloPane.tools","session":"s","target":{"url":"u","conversationId":"c"},"request":{"a":1})",
         R"({"Ok":{"closed":true}})"},
        {"sign-in", R"("operation":"marloPane.signIn","session":"s1","ticket":"t","origin":"https://a.example")",
         R"({"Ok":null})"},
        {"sign-in-half", R"("operation":"marloPane.signIn","session":"s2","ticket":"t")", R"({"Ok":null})"},
        {"sign-out", R"("operation":"marloPane.signOut","origin":"https://Cards.Example:8443/x?y")", R"({"Ok":null})"},
        {"sign-out-not-url", R"("operation":"marloPane.signOut","origin":"not a url")", R"({"Ok":null})"},
        {"sign-out-no-host", R"("operation":"marloPane.signOut","origin":"mailto:a@b.example")", R"({"Ok":null})"},
        {"picture", picture("ok"), R"({"Ok":{"data":"/9gAanBlZw==","width":64,"height":2}})"},
        {"picture-changed", picture("changed"),
         R"({"Err":{"message":"The picture was not taken.","kind":"source_changed"}})"},
        {"picture-default", picture("w"), R"({"Err":{"message":"The picture was not taken.","kind":"unavailable"}})"},
        {"picture-job-failed", picture("throws"), R"({"Err":{"message":"The picture was not taken."}})"},
        // The module's record in its own key order (not a bundled run here).
        {"notification-permission", R"("operation":"notifications.read")",
         R"({"Ok":{"supported":false,"permission":"unsupported","reason":"Open the installed Wynd app to use notifications."}})"},
    };
    std::vector<std::string> lines;
    for (const auto& row : rows) lines.push_back(native(row.id, row.fields));
    t.send(lines);
    auto outcomes = t.outcomes(rows.size());
    for (const auto& row : rows) EXPECT_EQ(outcomes[row.id].dump(), row.outcome) << row.id;
}

TEST(NativeRouter, ARestartWritesItsFactThenAsksTheRuntimeThenAnswers) {
    NativeApp t;
    t.send({native("r1", R"("operation":"restart")")});
    auto lines = t.received_until(1);
    auto at = [&](std::string_view needle) {
        return std::ranges::find_if(lines, [&](const std::string& l) { return l.find(needle) != std::string::npos; }) -
               lines.begin();
    };
    auto fact = at(R"("action":"restart")");
    auto ask = at(R"({"type":"restartWhenIdle"})");
    auto answer = at(R"({"type":"native-result","id":"r1","outcome":{"Ok":{"scheduled":true}}})");
    ASSERT_LT(answer, static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_LT(fact, ask);
    EXPECT_LT(ask, answer);
}

TEST(NativeRouter, WhileBlockedEveryRequestIsDroppedAndARunningOneStillAnswers) {
    NativeApp t;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    environment_capture::set_capture([&](const app_windows::Target&, std::uint32_t) -> environment_capture::Taken {
        entered.set_value();
        released.wait();
        return std::unexpected(environment_capture::Failure::cancelled);
    });
    t.route("before", picture("w"));
    entered.get_future().wait();

    t.set_blocked(true);
    const std::vector<std::string> kinds = {R"("operation":"experimentalUI")",
                                            R"("operation":"releaseGrants.accountChanged","account":"a")",
                                            R"("operation":"restart")", picture("w")};
    for (std::size_t i = 0; i < kinds.size(); ++i) t.route("blocked-" + std::to_string(i), kinds[i]);
    release.set_value();
    auto outcomes = t.outcomes(1);
    EXPECT_EQ(outcomes["before"].dump(), R"({"Err":{"message":"The picture was not taken.","kind":"cancelled"}})");

    t.set_blocked(false);
    environment_capture::set_capture({});
    for (std::size_t i = 0; i < kinds.size(); ++i) t.route("clear-" + std::to_string(i), kinds[i]);
    outcomes = t.outcomes(1 + kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_FALSE(outcomes.contains("blocked-" + std::to_string(i))) << i;
        EXPECT_TRUE(outcomes.contains("clear-" + std::to_string(i))) << i;
    }
}

TEST(NativeRouter, ASlowPictureDoesNotHoldUpAQuickRestart) {
    NativeApp t;
    std::promise<void> release;
    auto released = release.get_future().share();
    environment_capture::set_capture([&](const app_windows::Target&, std::uint32_t) -> environment_capture::Taken {
        released.wait();
        return std::unexpected(environment_capture::Failure::timed_out);
    });
    t.send({native("slow", picture("w")), native("quick", R"("operation":"restart")")});
    auto first = t.outcomes(1);
    EXPECT_TRUE(first.contains("quick"));
    EXPECT_FALSE(first.contains("slow"));
    release.set_value();
    EXPECT_TRUE(t.outcomes(2).contains("slow"));
}

TEST(NativeRouter, ThousandMixedRequestsGetOneReplyEach) {
    NativeApp t;
    const std::vector<std::string> kinds = {R"("operation":"updateInstall")",
                                            R"("operation":"updateInstall.cancel")",
                                            R"("operation":"marloPane.signOut","origin":"x")",
                                            R"("operation":"marloPane.readNodes","session":"s","nodeIds":["n"])",
                                            R"("operation":"updateChannel.read")", picture("w")};
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back(native("m" + std::to_string(i), kinds[i % kinds.size()]));
    t.send(lines);
    auto outcomes = t.outcomes(1000);
    EXPECT_EQ(outcomes.size(), 1000u);
}

// A PNG header of the given size (what the notification's check reads).
std::string png_base64(std::uint32_t width, std::uint32_t height) {
    std::string out = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (auto side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(side >> shift));
    return base::base64_encode(out);
}

struct PostCase {
    const char* id;
    bool active;  // the application is in front
    std::function<void(headless::HeadlessNotificationCenter&)> centre;
    std::string fields;   // besides operation and notification
    std::string outcome;  // as bytes
    std::vector<bool> filed;  // each filed request: whether it has a picture
};

TEST(NativeRouter, NotificationPosts) {
    using Centre = headless::HeadlessNotificationCenter;
    TempDir runtime_dir{"wynd-native-notes"};
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
    ::chmod(runtime_dir.path().c_str(), 0700);
    notifications::platform::set_executable_path("/Applications/Wynd.app/Contents/MacOS/wynd-desktop");
    const std::string png = png_base64(32, 32);
    const std::string not_png = base::base64_encode("GIF89a, not a PNG at all");
    const std::string not_ready = R"({"Err":{"message":"Wynd's notifications are not ready."}})";
    const std::string must_be_png = R"({"Err":{"message":"The notification's picture must be a PNG."}})";
    auto accept = [](Centre& c) { c.set_filing(Centre::Filing::accept); };
    const std::vector<PostCase> rows = {
        {"in front", true, accept, "", R"({"Ok":null})", {}},
        {"in front, even in front", true, accept, R"("evenInFront":true)", R"({"Ok":null})", {false}},
        {"in the back", false, accept, R"("picture":")" + png + "\"", R"({"Ok":null})", {true}},
        {"invalid base64", true, accept, R"("picture":"iVBOR*==")", must_be_png, {}},
        {"unpadded", false, accept, R"("picture":"iVBORw")", must_be_png, {}},
        {"over-padded", false, accept, R"("picture":"iVBORw===")", must_be_png, {}},
        {"not a PNG: once more without it", false, accept, R"("picture":")" + not_png + "\"", R"({"Ok":null})",
         {false}},
        {"attachment refused: once more without it", false,
         [](Centre& c) { c.set_filing(Centre::Filing::refuse_attachment, "The notification's picture was refused."); },
         R"("picture":")" + png + "\"", R"({"Ok":null})", {false}},
        {"the centre refuses: final", false,
         [](Centre& c) { c.set_filing(Centre::Filing::refuse, "Notifications are off."); },
         R"("picture":")" + png + "\"", R"({"Err":{"message":"Notifications are off."}})", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        NativeApp t;
        auto* desktop = dynamic_cast<headless::HeadlessDesktop*>(&t.app->backend());
        ASSERT_NE(desktop, nullptr);
        const std::string fields =
            R"("operation":"notifications.post","notification":{"id":"n","job":"j","title":"t","body":"b"})" +
            (row.fields.empty() ? "" : "," + row.fields);
        // Before the runtime's consumer exists.
        t.send({native("post", fields)});
        // The picture is checked first.
        EXPECT_EQ(t.outcomes(1)["post"].dump(), row.outcome == must_be_png ? must_be_png : not_ready);

        t.app->manage<notifications::Notifications>();
        ASSERT_TRUE(notifications::platform::install(*t.app));
        notifications::responses::install(*t.app);
        desktop->set_application_active(row.active);
        row.centre(desktop->notification_center());
        t.send({native("again", fields)});
        EXPECT_EQ(t.outcomes(2)["again"].dump(), row.outcome);
        std::vector<bool> filed;
        for (const auto& request : desktop->notification_center().filed()) filed.push_back(request.picture.has_value());
        EXPECT_EQ(filed, row.filed);
    }
    notifications::platform::set_executable_path(std::nullopt);
}

TEST(NativeRouter, APictureRefusalIsRetriedOnceWithoutThePicture) {
    using desktop_capabilities::post_with_retry;
    struct Case {
        const char* name;
        std::optional<std::string> picture;
        std::vector<std::string> answers;  // the centre's answers in turn ("" is success)
        std::vector<bool> with_picture;    // what each post carried
        std::string result;                // "" is success
    };
    const std::vector<Case> cases = {
        {"picture refused, retry files", "png", {"The notification's picture is not a PNG.", ""}, {true, false}, ""},
        {"picture refused twice", "png", {"The notification's picture x", "The notification's picture y"},
         {true, false}, "The notification's picture y"},
        {"other failure is final", "png", {"The notification centre refused it."}, {true},
         "The notification centre refused it."},
        {"no picture, no retry", std::nullopt, {"The notification's picture x"}, {false},
         "The notification's picture x"},
        {"prefix differs in case", "png", {"the notification's picture x"}, {true}, "the notification's picture x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> carried;
        auto poster = [&](const notifications::Notification&,
                          std::optional<std::span<const std::uint8_t>> picture) -> Status {
            carried.push_back(picture.has_value());
            const auto& answer = c.answers.at(carried.size() - 1);
            if (answer.empty()) return base::ok();
            return base::fail(answer);
        };
        auto posted = post_with_retry(poster, notifications::Notification{}, c.picture);
        EXPECT_EQ(carried, c.with_picture);
        EXPECT_EQ(posted ? std::string() : posted.error(), c.result);
    }
}

}  // namespace
}  // namespace wynd::testing

namespace wynd::testing {
namespace {

// A picture taken for real (the window list, the observer's source, the
// capture tool's stand-in writing a 300 × 200 PNG) reaches the runtime as a
// JPEG of the fitted size, members in order.
TEST(NativeRouter, ARealPictureReachesTheRuntimeAsAJpeg) {
    NativeApp t;
    TempDir root("wynd-native-picture");
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", root.path().c_str(), 1);
    screencapture::set_tool(WYND_CAPTURE_TOOL);
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 300;
        image.height = 200;
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(300 * 200 * 4, 0x80);
        ASSERT_TRUE(png_image_write_to_file(&image, (root / "window.png").c_str(), 0, pixels.data(), 0, nullptr));
    }
    std::ofstream(root / "capture-scenario.json")
        << Json{{"steps", Json::array({Json{{"copy", (root / "window.png").string()}}})}}.dump();
    auto& desktop = dynamic_cast<headless::HeadlessDesktop&>(t.app->backend());
    headless::HeadlessProcess process;
    process.pid = 7;
    process.start = platform::ProcessStart{1007, 0};
    desktop.processes().set(std::move(process));
    desktop.window_list().set({{.owner_pid = 7, .owner_name = "Seven", .name = "T", .x = 10, .y = 20, .width = 300,
                                .height = 200, .number = 22}});
    app_windows::start(*t.app);
    auto source = app_windows::current_source();
    auto rows = window_list::list(*t.app);
    auto accepted = source->accept(app_windows::observe::windows(*t.app, *rows, std::uint32_t(::getpid())));
    ASSERT_TRUE(accepted && accepted->size() == 1);
    const std::string fields = R"("operation":"window.picture","target":{"sourceId":")" + source->id +
                               R"(","sourceEpoch":)" + std::to_string(source->epoch) + R"(,"windowId":")" +
                               accepted->front().id + R"("},"maxSide":64)";
    t.send({native("real", fields)});
    auto outcomes = t.outcomes(1);
    app_windows::stop();
    screencapture::set_tool({});
    if (kept) ::setenv("TMPDIR", kept->c_str(), 1);
    else ::unsetenv("TMPDIR");
    const auto& ok = outcomes["real"]["Ok"];
    ASSERT_TRUE(ok.is_object()) << outcomes["real"].dump();
    std::vector<std::string> keys;
    for (const auto& [key, value] : ok.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "width", "height"}));
    EXPECT_EQ(ok["width"], 64);
    EXPECT_EQ(ok["height"], 43);
    auto jpeg = base::base64_decode(ok["data"].get<std::string>());
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->starts_with("\xff\xd8\xff")) << "a JPEG";
}

}  // namespace
}  // namespace wynd::testing
