// Quick Look on the GTK desktop: our own preview window shows the selected
// item of a real page's request, takes keys from the keyboard (xdotool) to
// the controller first, and is taken down when the application quits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/quick_look/panel.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"

namespace wynd::testing {
namespace {

constexpr const char* kQuickLookPage = R"(<!doctype html><title>page</title><body>
<script>
window.events = [];
window.__WYND_SHELL__.listen('wynd://quick-look', (e) => window.events.push(e.payload));
</script></body>)";

void keys(const std::string& title, const std::string& sequence) {
    const std::string command = "xdotool search --sync --name '^" + title + "$' windowfocus --sync; sleep 0.3; "
                                "xdotool key " + sequence;
    ASSERT_EQ(::system(command.c_str()), 0) << command;
}

TEST(GtkQuickLook, ThePanelShowsTheSelectedItemAndGivesKeysWithTheFocusToTheController) {
    WYND_SKIP_WITHOUT_DISPLAY();
    if (::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TempDir folder("wynd-gtk-quick-look");
    const auto cwd = std::filesystem::canonical(folder.path());
    std::ofstream(cwd / "first.txt") << "the first file";
    std::ofstream(cwd / "second.txt") << "the second file";

    ASSERT_TRUE(dispatch::register_all_commands());
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", kQuickLookPage, ""};
    options.invoke = commands(binding);
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    binding->bind(app.handle());
    app.run([&](GtkApp& app) {
        for (const char* label : {"main", "window"}) {
            app.open(label, app.page_url("/window.html"));
            ASSERT_TRUE(app.wait_loaded(label, app.page_url("/window.html")));
        }
        ASSERT_TRUE(app.wait_script("main", "return typeof window.events === 'object'"));
        const Json args{{"cwd", cwd.string()},
                        {"relativePaths", {"first.txt", "second.txt"}},
                        {"index", 1},
                        {"rect", {{"x", 10}, {"y", 20}, {"width", 100}, {"height", 50},
                                  {"viewportWidth", 1000}, {"viewportHeight", 800}}}};
        auto reply = app.eval("window", "return await window.__WYND_SHELL__.invoke('quick_look_open', " +
                                            args.dump() + ");");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, Json(true));
        EXPECT_EQ(app.on_main([&] { return app.desktop().preview_panel_title(); }), "second.txt");
        auto frame = app.on_main([&] { return app.desktop().preview_panel_source_frame(); });
        ASSERT_TRUE(frame);
        EXPECT_GT(frame->width, 0);

        // Down and Shift+Down reach the controller; only the first is its.
        keys("second.txt", "Down");
        ASSERT_TRUE(app.wait_script("main", "return window.events.length >= 1"));
        keys("second.txt", "shift+Down");
        keys("second.txt", "space");
        ASSERT_TRUE(app.wait_script("main", "return window.events.length >= 2"));
        auto events = app.eval("main", "return window.events;");
        ASSERT_TRUE(events);
        EXPECT_EQ(*events, (Json::array({Json{{"type", "move"}, {"direction", "down"}}, Json{{"type", "close"}}})));
        EXPECT_EQ(app.on_main([&] { return app.desktop().preview_panel_title(); }), std::nullopt);

        // Quitting with the panel open takes it down cleanly.
        reply = app.eval("window", "return await window.__WYND_SHELL__.invoke('quick_look_open', " +
                                       args.dump() + ");");
        ASSERT_TRUE(reply) << reply.error();
        app.on_main([] { quick_look::panel::shutdown(); });
        EXPECT_EQ(app.on_main([&] { return app.desktop().preview_panel_title(); }), std::nullopt);
    });
}

}  // namespace
}  // namespace wynd::testing
