// The install script's alert tool (Contents/MacOS/wynd-alert) on a display:
// its dialog is a toplevel of the tool's process whose title is the first
// argument exactly as given, and the tool ends with status 0 once the dialog
// is dismissed, by the keyboard on its button or by a close request.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifdef WYND_HAVE_ATSPI
#include <atspi/atspi.h>
#endif

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

// Last: Xlib's macros would clash with the names above.
#include "gtk/support/x_toplevels.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An application name with quotes, shell syntax and format directives: the
// tool shows it, never interprets it.
const std::string kName = R"(Wynd "Nightly" $(touch owned) `id` %s %n 'x' \ ;)";
const std::string kTitle = "Couldn\u2019t open " + kName;
const std::string kMessage = "It\u2019s installed in Applications. Open it there to try again.";
const std::string kButton = "Open Applications";

#ifdef WYND_HAVE_ATSPI
void collect_names(AtspiAccessible* accessible, std::vector<std::string>& names) {
    if (gchar* name = atspi_accessible_get_name(accessible, nullptr)) {
        if (*name) names.emplace_back(name);
        g_free(name);
    }
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr)) {
            collect_names(child, names);
            g_object_unref(child);
        }
    }
}

// The names of the accessible objects of process `pid` (its labels' and
// buttons' texts among them), read over the accessibility bus.
std::vector<std::string> accessible_names(long pid) {
    std::vector<std::string> names;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return names;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) continue;
        if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(pid))
            collect_names(application, names);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return names;
}
#endif

class GtkAlertTool : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        pointer_.emplace(display_);
    }

    // Starts the tool in a fresh folder (so a command run from the texts
    // would leave a file there) and waits for its one mapped toplevel.
    Window start() {
        ChildProcess::Options options;
        options.argv = {(bundle_dir() / "Contents/MacOS/wynd-alert").string(), kTitle, kMessage, kButton};
        options.env.unset("WAYLAND_DISPLAY").set("GDK_BACKEND", "x11");
        options.cwd = dir_.path();
        options.stderr_file = log_;
        tool_.emplace(std::move(options));
        std::vector<std::pair<Window, std::string>> toplevels;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            toplevels = mapped_toplevels(display_, tool_->pid());
            if (!toplevels.empty()) break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(toplevels.size(), 1u) << read_file(log_);
        if (toplevels.empty()) return 0;
        EXPECT_EQ(toplevels[0].second, kTitle);
#ifdef WYND_HAVE_ATSPI
        // Inside, the title is the dialog's main text, the message its
        // second text and the one button carries the given label.
        atspi_init();
        std::vector<std::string> names;
        const auto readable_by = std::chrono::steady_clock::now() + 30s;
        const auto shows = [&](const std::string& text) { return std::ranges::find(names, text) != names.end(); };
        while (std::chrono::steady_clock::now() < readable_by) {
            names = accessible_names(tool_->pid());
            if (shows(kTitle) && shows(kMessage) && shows(kButton)) break;
            std::this_thread::sleep_for(50ms);
        }
        std::string seen;
        for (const auto& name : names) seen += "\n  " + name;
        EXPECT_TRUE(shows(kTitle) && shows(kMessage) && shows(kButton)) << "accessible names:" << seen;
#endif
        return toplevels[0].first;
    }

    void expect_ended_cleanly() {
        auto ended = tool_->wait(30s);
        ASSERT_TRUE(ended) << "the dialog is still up; log:\n" << read_file(log_);
        EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << read_file(log_);
        EXPECT_TRUE(mapped_toplevels(display_, tool_->pid()).empty());
        EXPECT_FALSE(fs::exists(dir_.path() / "owned"));
    }

    Display* display_ = nullptr;
    std::optional<PointerKept> pointer_;
    TempDir dir_{"wynd-gtk-alert"};
    fs::path log_ = dir_.path() / "alert.log";
    std::optional<ChildProcess> tool_;
};

// It types into the focused window, so it runs alone (its name says Focus).
TEST_F(GtkAlertTool, ReturnInTheFocusedDialogPressesItsButton) {
    const Window window = start();
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key --window " + id + " Return").c_str()), 0);
    expect_ended_cleanly();
}

// The window manager's close request (WM_DELETE_WINDOW) also dismisses it.
TEST_F(GtkAlertTool, ACloseRequestDismissesTheDialog) {
    const Window window = start();
    ASSERT_NE(window, 0u);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(display_, window, False, NoEventMask, &event), 0);
    XFlush(display_);
    expect_ended_cleanly();
}

}  // namespace
}  // namespace wynd::testing
