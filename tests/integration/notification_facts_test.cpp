// The notification permission commands as Wynd's own pages call them through
// the whole bridge, and the facts the runtime stand-in read for them.
#include <gtest/gtest.h>

#include "integration/support/permission_app.hpp"
#include "permissions/notifications/center.hpp"

namespace wynd::testing {
namespace {

using Json = shell::Json;
using A = platform::NotificationAuthorization;

class NotificationFacts : public ::testing::Test {
protected:
    void SetUp() override { notifications::platform::set_executable_path("/Applications/Wynd.app/Contents/MacOS/wynd-desktop"); }
    void TearDown() override { notifications::platform::set_executable_path(std::nullopt); }
};

TEST_F(NotificationFacts, EachOperationAndOutcomeSendsItsLine) {
    struct Case {
        const char* name;
        std::function<void(PermissionApp&)> setup;
        const char* command;
        std::string reply;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"read, granted", nullptr, "notification_permission_read",
         R"({"ok":{"supported":true,"permission":"granted","reason":null}})",
         {R"({"fact":{"action":"read","bundleId":null,"event":"checked","permission":"notifications","status":"granted"},"type":"permission"})"}},
        {"request refused, still undetermined",
         [](auto& t) {
             t.desktop->notification_center().set_authorization(A::not_determined);
             t.desktop->notification_center().set_request_answer({platform::NotificationAuthorizationError{"UNErrorDomain", "Not allowed.", 1}, true});
         },
         "notification_permission_request", R"({"err":"Not allowed."})",
         {R"({"fact":{"action":"request","bundleId":null,"errorKind":"failed","event":"checked","permission":"notifications","status":"undetermined"},"type":"permission"})"}},
        {"open settings failing", [](auto& t) { t.desktop->workspace().set_answer(false); },
         "notification_permission_open_settings", R"({"err":"System Settings could not be opened."})",
         {R"({"fact":{"action":"open_settings","bundleId":null,"errorKind":"failed","event":"checked","permission":"notifications","status":"granted"},"type":"permission"})"}},
        {"no answer: no fact", [](auto& t) { t.desktop->notification_center().set_authorization(std::nullopt); },
         "notification_permission_read", R"({"err":"The notification center did not answer."})", {}},
    };
    for (const auto& one : cases) {
        PermissionApp t;
        if (one.setup) one.setup(t);
        EXPECT_EQ(t.call(one.command).dump(), one.reply) << one.name;
        EXPECT_EQ(t.lines(), one.lines) << one.name;
    }
}

TEST_F(NotificationFacts, APageThatIsNotOwnIsRefusedWithAPlainText) {
    PermissionApp t(false);
    EXPECT_EQ(t.call("notification_permission_read", Json::object(), "other", "https://example.com/").dump(),
              R"({"err":"Only the active experimental UI may use this bridge."})");
    EXPECT_TRUE(t.lines().empty());
}

}  // namespace
}  // namespace wynd::testing
