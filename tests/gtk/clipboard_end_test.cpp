// Clipboard reads on the real desktop under Xvfb that are still waiting when
// the desktop ends: another X client owns the CLIPBOARD selection and never
// answers, a thread reads the clipboard, and the desktop shuts down while
// the read waits on GTK (or before the read reached the main thread). Every
// read is answered with an error; none waits for ever.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "backends/gtk/gtk_desktop.hpp"
#include "common/display.hpp"

// Last: X11's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;

// An X client that takes the CLIPBOARD selection and never answers a request
// for it; it notes the requests that arrive.
class SilentOwner {
public:
    SilentOwner() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
    }
    ~SilentOwner() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool owns() const { return display_ && XGetSelectionOwner(display_, clipboard_) == window_; }
    // Whether a request for the selection arrived since the last call (left
    // unanswered).
    bool asked() {
        XEvent event;
        bool any = false;
        while (XCheckTypedWindowEvent(display_, window_, SelectionRequest, &event)) any = true;
        return any;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0;
};

TEST(GtkClipboardEnd, ReadsStillWaitingWhenTheDesktopEndsAreAnsweredWithAnError) {
    WYND_SKIP_WITHOUT_DISPLAY();
    SilentOwner owner;
    ASSERT_TRUE(owner.owns());

    using Read = std::function<std::string(platform::Pasteboard&)>;
    auto error_of = [](const auto& result) { return result ? std::string("(an answer)") : result.error(); };
    const std::pair<const char*, Read> reads[] = {
        {"the contents", [&](platform::Pasteboard& board) { return error_of(board.read_general()); }},
        {"the types", [&](platform::Pasteboard& board) { return error_of(board.types()); }},
        {"the text", [&](platform::Pasteboard& board) { return error_of(board.string()); }},
    };
    for (const auto& [what, read] : reads) {
        // Waiting on GTK for the owner's answer, or not yet run on the main
        // thread.
        for (const bool reached_gtk : {true, false}) {
            SCOPED_TRACE(std::string(what) + (reached_gtk ? ", waiting on GTK" : ", not yet on the main thread"));
            auto made = gtk::GtkDesktop::create();
            ASSERT_TRUE(made) << made.error();
            auto& desktop = **made;
            (void)owner.asked();
            auto answer = std::async(std::launch::async,
                                     [&desktop, read = read] { return read(desktop.facilities().pasteboard); });
            if (reached_gtk) {
                // Until GTK has asked the owner, who stays silent.
                bool asked = false;
                const auto by = std::chrono::steady_clock::now() + 10s;
                while (!(asked = owner.asked()) && std::chrono::steady_clock::now() < by) desktop.turn_loop_for(5ms);
                ASSERT_TRUE(asked);
                ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout) << "the owner never answers";
            }
            desktop.shutdown();
            ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "a read still waits after the desktop ended";
            EXPECT_EQ(answer.get(), "The desktop has ended.");
        }
    }
}

}  // namespace
}  // namespace wynd::testing
