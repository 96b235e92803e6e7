// The end of an application on the GTK desktop. Its windows and web views
// go when the application ends, on the main thread, although another thread
// may still hold a handle to it (a command that answered a moment before the
// end) and let go of it later: the desktop then goes on that thread without
// touching GTK or WebKit there, and the main thread's desktop stays sound.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"

namespace wynd::testing {
namespace {

constexpr const char* PAGE = "<!doctype html><title>page</title><p>page</p>";

class GtkAppEnd : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
    }

    // Runs an application that shows the page in the window "main" and
    // hands back a handle to it that outlives the application.
    static std::optional<shell::AppHandle> run_and_keep_a_handle() {
        std::optional<shell::AppHandle> kept;
        GtkApp app({.pages = {{"/page.html", {.body = PAGE}}}});
        EXPECT_TRUE(app.started()) << app.error();
        if (!app.started()) return kept;
        app.run([&](GtkApp& running) {
            running.open("main", running.page_url("/page.html"));
            EXPECT_TRUE(running.wait_loaded("main", running.page_url("/page.html")));
            kept = running.handle();
        });
        return kept;
    }
};

TEST_F(GtkAppEnd, TheWindowsGoWithTheApplicationAndTheLastHandleMayGoOnAnotherThread) {
    std::optional<shell::AppHandle> kept = run_and_keep_a_handle();
    ASSERT_TRUE(kept);
    // Ended: the window went with the application, the handle still reads.
    EXPECT_TRUE(kept->window_labels().empty());
    EXPECT_FALSE(kept->create_window({.label = "late", .url = kept->page_url("/page.html")}));
    std::thread([&] { kept.reset(); }).join();

    // A new application on this thread shows a page as the first did.
    std::optional<shell::AppHandle> again = run_and_keep_a_handle();
    ASSERT_TRUE(again);
    again.reset();
}

}  // namespace
}  // namespace wynd::testing
