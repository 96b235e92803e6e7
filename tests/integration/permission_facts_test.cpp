// Permission facts as the runtime stand-in read them from its input: the
// exact bytes per permission and outcome, the words that send nothing, the
// bundle identifier, and a fact dropped while the input is busy.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "app/channel_startup/running_copies.hpp"
#include "integration/support/permission_app.hpp"
#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/screen_recording/report.hpp"

namespace wynd::testing {
namespace {

using Json = shell::Json;

struct FactCase {
    const char* name;
    std::function<void(PermissionApp&)> setup;
    std::function<void(PermissionApp&)> act;
    std::vector<std::string> lines;
};

void page(PermissionApp& t, const char* command, Json args = Json::object()) { (void)t.call(command, std::move(args)); }

TEST(PermissionFacts, EachPermissionAndOutcomeSendsItsExactLine) {
    const FactCase cases[] = {
        {"screen recording read, granted", nullptr, [](auto& t) { page(t, "screen_recording_read"); },
         {R"({"fact":{"action":"read","bundleId":null,"event":"checked","permission":"screen_recording","requestPending":false,"restartRequired":false,"status":"granted"},"type":"permission"})"}},
        {"screen recording open settings failing",
         [](auto& t) {
             t.desktop->privacy().set_screen_capture_allowed(false);
             t.desktop->workspace().set_answer(false);
         },
         [](auto& t) { page(t, "screen_recording_open_settings"); },
         {R"({"fact":{"action":"open_settings","bundleId":null,"errorKind":"settings","event":"checked","permission":"screen_recording","requestPending":false,"restartRequired":false,"status":"notGranted"},"type":"permission"})"}},
        {"screen recording denied capture",
         [](auto& t) {
             t.desktop->privacy().set_screen_capture_allowed(false);
             screen_recording::RESTART_REQUIRED.store(1);
         },
         [](auto& t) { (void)screen_recording::require_access(*t.app, "annotation_capture"); },
         {R"({"fact":{"bundleId":null,"event":"denied","operation":"annotation_capture","permission":"screen_recording","restartRequired":true,"status":"notGranted"},"type":"permission"})"}},
        {"screen recording restart", nullptr, [](auto& t) { screen_recording::report(*t.app, "restart"); },
         {R"({"fact":{"action":"restart","bundleId":null,"event":"checked","permission":"screen_recording","requestPending":false,"restartRequired":false,"status":"granted"},"type":"permission"})"}},
        {"accessibility read, granted", nullptr, [](auto& t) { page(t, "accessibility_read"); },
         {R"({"fact":{"action":"read","bundleId":null,"event":"checked","permission":"accessibility","status":"granted"},"type":"permission"})"}},
        {"accessibility open settings failing", [](auto& t) { t.desktop->workspace().set_answer(base::fail("no handler")); },
         [](auto& t) { page(t, "accessibility_open_settings"); },
         {R"({"fact":{"action":"open_settings","bundleId":null,"errorKind":"settings","event":"checked","permission":"accessibility","status":"granted"},"type":"permission"})"}},
        {"automation read, not running", nullptr,
         [](auto& t) { page(t, "automation_read", {{"target", "photoshop"}}); },
         {R"({"fact":{"action":"read","bundleId":null,"event":"checked","permission":"automation","status":"unknown","target":"com.adobe.Photoshop"},"type":"permission"})"}},
        {"automation request, granted", [](auto& t) { t.desktop->privacy().set_automation("com.adobe.InDesign", 0); },
         [](auto& t) { page(t, "automation_request", {{"target", "com.adobe.InDesign"}}); },
         {R"({"fact":{"action":"request","bundleId":null,"event":"checked","permission":"automation","status":"granted","target":"com.adobe.InDesign"},"type":"permission"})"}},
        {"folder read", nullptr, [](auto& t) { page(t, "folder_access_read", {{"folder", "documents"}}); },
         {R"({"fact":{"action":"read","bundleId":null,"event":"checked","folder":"documents","permission":"files_and_folders","status":"unknown"},"type":"permission"})"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PermissionApp t;
        if (row.setup) row.setup(t);
        row.act(t);
        EXPECT_EQ(t.lines(), row.lines);
    }
}

TEST(PermissionFacts, WordsThatAreNotOperationsSendNothing) {
    PermissionApp t;
    for (const char* word : {"OpenSettings", "open_settings", "Read", ""}) {
        SCOPED_TRACE(word);
        auto screen = screen_recording::operate(*t.app, word);
        ASSERT_FALSE(screen);
        EXPECT_EQ(screen.error().kind, "input");
        EXPECT_EQ(screen.error().message, "Unknown Screen Recording operation.");
        auto access = accessibility::operate(*t.app, word);
        ASSERT_FALSE(access);
        EXPECT_EQ(access.error().to_json().dump(), R"({"kind":"input","message":"Unknown Accessibility operation."})");
        auto automation = automation::operate(*t.app, word, "photoshop");
        ASSERT_FALSE(automation);
        EXPECT_EQ(automation.error().to_json().dump(), R"({"kind":"input","message":"Unknown Automation operation."})");
        auto folder = folder_access::operate(*t.app, word, folder_access::Folder::documents);
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().to_json().dump(), R"({"kind":"input","message":"Unknown folder access operation."})");
        EXPECT_EQ(t.lines(), std::vector<std::string>{});
    }
    // Another permission's word is no operation here either.
    EXPECT_FALSE(accessibility::operate(*t.app, "disable"));
    EXPECT_FALSE(folder_access::operate(*t.app, "repair", folder_access::Folder::desktop));
    EXPECT_EQ(t.lines(), std::vector<std::string>{});
}

TEST(PermissionFacts, TheBundledDesktopsIdentifierIsTheFactsBundleId) {
    PermissionApp t;
    auto bundle = channel_startup::bundle_of_executable(bundle_executable().string());
    ASSERT_TRUE(bundle);
    auto identifier = channel_startup::bundle_identifier_of(*bundle);
    ASSERT_TRUE(identifier);
    permission_telemetry::set_main_bundle(permission_telemetry::MainBundle{bundle, identifier});
    page(t, "accessibility_read");
    EXPECT_EQ(t.lines(), std::vector<std::string>{
        R"({"fact":{"action":"read","bundleId":")" + *identifier +
        R"(","event":"checked","permission":"accessibility","status":"granted"},"type":"permission"})"});
}

TEST(PermissionFacts, AFactSentWhileAnotherLineHoldsTheInputNeverArrives) {
    PermissionApp t;
    std::latch taken{1}, release{1};
    auto input_lock = (**t.runtime->host.lock())->input();
    std::thread holder([&] {
        auto input = input_lock->lock();
        taken.count_down();
        release.wait();
    });
    taken.wait();
    permission_telemetry::Fact fact{.event = "checked", .permission = "accessibility", .action = "read", .status = "granted"};
    EXPECT_FALSE(permission_telemetry::report(*t.app, fact));
    release.count_down();
    holder.join();
    EXPECT_EQ(t.lines(), std::vector<std::string>{}) << "the fact is dropped, not queued";
}

}  // namespace
}  // namespace wynd::testing
