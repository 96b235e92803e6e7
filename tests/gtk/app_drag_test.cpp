// Dragging Wynd's bundle out of the overlay on a real GTK desktop: a real
// GTK drag starts only while the left button is held (pressed through the
// X server's test extension), and releasing it ends the session, which the
// overlay page hears once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/display.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/x_toplevels.hpp"  // last: Xlib's macros
#include "permissions/accessibility/app_drag.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;

const char* kPage = R"(<!doctype html><html><body style="margin:0;height:100vh;background:#fff">
<script>
window.ends = 0;
addEventListener('wynd:accessibility-drag-end', () => { window.ends += 1; });
</script></body></html>)";

int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

TEST(GtkAppDrag, HeldButtonDragsTheBundleAndTheReleaseEndsIt) {
    WYND_SKIP_WITHOUT_DISPLAY();
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    PointerKept pointer(x);  // the drag moves the pointer: put it back for the tests after this one
    TempDir folder("wynd-app-drag");
    const auto bundle = folder.path() / "Wynd.app";
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");

    GtkAppOptions options;
    options.pages["/overlay.html"] = {"text/html; charset=utf-8", kPage, ""};
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("overlay", app.page_url("/overlay.html"));
        ASSERT_TRUE(app.wait_loaded("overlay", app.page_url("/overlay.html")));
        const auto window = std::to_string(app.on_main([&] { return app.desktop().x11_window("overlay"); }));

        // Released: nothing starts.
        ASSERT_EQ(xdotool("mousemove --window " + window + " 40 40"), 0);
        EXPECT_EQ(accessibility::drag::start_from_elsewhere(app.handle(), "overlay", bundle.string()),
                  (std::expected<bool, accessibility::Error>(false)));

        // Held over the overlay: a session runs until the release.
        ASSERT_EQ(xdotool("mousedown 1"), 0);
        // The X server is shared with the other tests: never leave the button held.
        struct Release {
            ~Release() { (void)xdotool("mouseup 1"); }
        } release;
        const auto held_by = std::chrono::steady_clock::now() + patience;
        std::expected<bool, accessibility::Error> started = false;
        while (std::chrono::steady_clock::now() < held_by) {
            started = accessibility::drag::start_from_elsewhere(app.handle(), "overlay", bundle.string());
            if (started != std::expected<bool, accessibility::Error>(false)) break;
            std::this_thread::sleep_for(20ms);  // the press may not have reached the pointer state yet
        }
        EXPECT_EQ(started, (std::expected<bool, accessibility::Error>(true)));
        EXPECT_EQ(app.on_main([&] { return accessibility::drag::start(app.handle(), "overlay", bundle.string()); }),
                  (std::expected<bool, std::string>(false)))
            << "a second drag while one runs";
        EXPECT_TRUE(app.on_main([&] { return accessibility::drag::active(app.handle()); }));
        ASSERT_EQ(xdotool("mousemove --window " + window + " 120 90"), 0);
        ASSERT_EQ(xdotool("mouseup 1"), 0);
        EXPECT_TRUE(app.wait_script("overlay", "return window.ends >= 1;"));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(app.eval("overlay", "return window.ends;"), Result<Json>(Json(1)));
        EXPECT_FALSE(app.on_main([&] { return accessibility::drag::active(app.handle()); }));
    });
}

}  // namespace
}  // namespace wynd::testing
