// Dictation through the page bridge on the headless desktop, whose
// responders take the start of dictation or not as the test sets.
#include <gtest/gtest.h>

#include <future>

#include "integration/support/permission_app.hpp"
#include "permissions/dictation/dictation.hpp"

namespace wynd::testing {
namespace {

TEST(Dictation, AnswersWhetherAResponderTookIt) {
    for (bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        PermissionApp t(false);
        t.desktop->dictation().set_handled(handled);
        EXPECT_EQ(t.call("start_dictation"), (shell::Json{{"ok", handled}}));
        EXPECT_EQ(t.desktop->dictation().sent(), 1u);
    }
}

TEST(Dictation, OffTheMainThreadNothingIsSent) {
    PermissionApp t(false);
    t.desktop->dictation().set_handled(true);
    auto started = std::async(std::launch::async, [&] { return dictation::start(*t.app); }).get();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Dictation starts on the main thread");
    EXPECT_EQ(t.desktop->dictation().sent(), 0u);
}

}  // namespace
}  // namespace wynd::testing
