#include "gtk/support/xds_target.hpp"

#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace wynd::testing {

struct XdsTarget::State {
    std::string folder;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::string answer;
    unsigned long window_id = 0;

    Display* display = nullptr;
    Window window = 0;
    Window source = 0;

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    void send(Window to, const char* type, long l1, long l2, long l3, long l4 = 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = to;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, to, False, NoEventMask, &event);
        XFlush(display);
    }

    // The name the source proposes, and our URI for it put back.
    void save_at_drop(Time time) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display, source, atom("XdndDirectSave0"), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            name.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        const std::string uri = "file://" + folder + "/" + name;
        XChangeProperty(display, source, atom("XdndDirectSave0"), atom("text/plain"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
        XConvertSelection(display, atom("XdndSelection"), atom("XdndDirectSave0"), atom("WYND_XDS_ANSWER"), window,
                          time);
        XFlush(display);
    }

    void run() {
        const int fd = ConnectionNumber(display);
        while (!stopping) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage) {
                    const auto& message = event.xclient;
                    if (message.message_type == atom("XdndEnter")) {
                        source = static_cast<Window>(message.data.l[0]);
                    } else if (message.message_type == atom("XdndPosition")) {
                        send(source, "XdndStatus", 1, 0, 0, static_cast<long>(atom("XdndActionCopy")));
                    } else if (message.message_type == atom("XdndDrop")) {
                        save_at_drop(static_cast<Time>(message.data.l[2]));
                    }
                } else if (event.type == SelectionNotify) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    std::string got;
                    if (event.xselection.property != 0 &&
                        XGetWindowProperty(display, window, event.xselection.property, 0, 1024, True, AnyPropertyType,
                                           &type, &format, &count, &after, &data) == Success &&
                        data) {
                        got.assign(reinterpret_cast<char*>(data), count);
                        XFree(data);
                    }
                    {
                        std::lock_guard lock(mutex);
                        answer = got.empty() ? "(none)" : got;
                    }
                    send(source, "XdndFinished", 1, static_cast<long>(atom("XdndActionCopy")), 0);
                }
            }
            pollfd poll_fd{fd, POLLIN, 0};
            ::poll(&poll_fd, 1, 20);
        }
    }
};

XdsTarget::XdsTarget(std::string folder) : state_(std::make_unique<State>()) {
    state_->folder = std::move(folder);
    state_->display = XOpenDisplay(nullptr);
    if (!state_->display) return;
    Display* d = state_->display;
    state_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 400, 200, 200, 0, 0, 0xFFFFFF);
    const long version = 5;
    XChangeProperty(d, state_->window, state_->atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XStoreName(d, state_->window, "XDS target");
    XMapRaised(d, state_->window);
    XSync(d, False);
    state_->window_id = state_->window;
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

XdsTarget::~XdsTarget() {
    state_->stopping = true;
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->display) XCloseDisplay(state_->display);
}

unsigned long XdsTarget::window() const { return state_->window_id; }

std::string XdsTarget::answer() const {
    std::lock_guard lock(state_->mutex);
    return state_->answer;
}

}  // namespace wynd::testing
