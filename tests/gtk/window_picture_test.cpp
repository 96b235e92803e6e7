// A runtime window picture on the real Linux desktop: another client's
// window, observed through the X server's window list and pictured by the
// capture tool through Composite, becomes a JPEG of the fitted size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "gtk/support/gtk_app.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/environment_capture/picture.hpp"
#include "observation/screencapture/capture.hpp"
#include "observation/window_list/window_list.hpp"

namespace wynd::testing {
namespace {

TEST(GtkWindowPicture, AnotherClientsWindowBecomesAJpegOfTheFittedSize) {
    WYND_SKIP_WITHOUT_DISPLAY();
    ChildProcess helper(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}});
    auto send = [&](const std::string& command) {
        EXPECT_TRUE(helper.write(command + "\n"));
        auto answer = helper.read_line();
        EXPECT_TRUE(answer && answer->starts_with("ok ")) << command;
        return answer && answer->starts_with("ok ") ? std::stoul(answer->substr(3)) : 0ul;
    };
    const auto xid = send("new pictured 40 60 320 200");
    send("colour pictured 20c040");
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    screencapture::set_tool(std::string(WYND_BUNDLE_DIR) + "/Contents/MacOS/wynd-screencapture");
    app.run([&](GtkApp& running) {
        app_windows::start(running.handle());
        auto source = app_windows::current_source();
        ASSERT_TRUE(source);
        std::optional<app_windows::Target> target;
        for (int i = 0; i < 250 && !target; ++i) {
            auto rows = window_list::list(running.handle());
            ASSERT_TRUE(rows) << rows.error();
            auto accepted =
                source->accept(app_windows::observe::windows(running.handle(), *rows, std::uint32_t(::getpid())));
            ASSERT_TRUE(accepted) << accepted.error();
            for (const auto& window : *accepted)
                if (window.app.pid == std::uint32_t(helper.pid())) target = app_windows::Target{source->id, source->epoch, window.id};
            if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(target) << "the helper's window " << xid << " was never observed";
        auto taken = environment_capture::picture(running.handle(), *target, 160);
        app_windows::stop();
        ASSERT_TRUE(taken) << environment_capture::name(taken.error());
        EXPECT_EQ(taken->width, 160u);
        EXPECT_EQ(taken->height, 100u);
        EXPECT_TRUE(taken->jpeg.starts_with("\xff\xd8\xff"));
    });
    screencapture::set_tool({});
}

}  // namespace
}  // namespace wynd::testing
