#include "gtk/support/xdnd_source.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

// Last: Xlib's macros (Status, None, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace wynd::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kProtocolVersion = 5;

// A display has one XdndSelection, as it has one pointer: test processes
// sharing a display (ctest -j under one xvfb-run) take turns through a lock
// file named after it. The descriptor, or -1 when the turn did not come.
int take_display_turn(std::chrono::milliseconds patience) {
    const char* display = std::getenv("DISPLAY");
    std::string name = display ? display : "";
    std::replace(name.begin(), name.end(), '/', '_');
    std::string path = "/tmp/.wynd-xdnd-source-" + name + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    auto deadline = Clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (Clock::now() > deadline) {
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

}  // namespace

struct XdndSource::State {
    std::chrono::milliseconds step_timeout;
    int turn = -1;  // the display's lock, held for the source's life
    std::thread thread;
    int wake[2] = {-1, -1};  // a byte on wake[1] says a task is queued

    mutable std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::string error;                  // why the display could not be opened
    std::vector<std::string> requests;  // types asked for, in order

    // ---- the source's thread only ------------------------------------------
    Display* display = nullptr;
    Window window = 0;
    Window target = 0;
    long version = kProtocolVersion;
    std::vector<Offer> offers;
    std::optional<XClientMessageEvent> status;    // the last XdndStatus since a position
    std::optional<XClientMessageEvent> finished;  // XdndFinished since the drop
    bool held = false;
    std::vector<XSelectionRequestEvent> waiting;  // requests held back

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
    std::string name_of(Atom value) const {
        if (value == 0) return {};
        char* name = XGetAtomName(display, value);
        std::string text = name ? name : "";
        if (name) XFree(name);
        return text;
    }

    void run(std::promise<void>& opened) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            {
                std::lock_guard lock(mutex);
                error = "The X display could not be opened.";
            }
            opened.set_value();
            return;
        }
        Window root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        XFlush(display);
        opened.set_value();
        for (;;) {
            serve_pending();
            if (run_tasks()) continue;
            {
                std::lock_guard lock(mutex);
                if (stopping && tasks.empty()) break;
            }
            if (!XPending(display)) sleep_on_connection(200);
        }
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        display = nullptr;
    }

    void serve_pending() {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    // Runs the tasks queued so far; false when there were none.
    bool run_tasks() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(tasks);
        }
        for (auto& task : batch) task();
        return !batch.empty();
    }

    void sleep_on_connection(int milliseconds) {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
        ::poll(fds, 2, milliseconds);
        char drained[64];
        while (::read(wake[0], drained, sizeof drained) > 0) {
        }
    }

    // Serves events and other calls (a release of held data) until `done`
    // or the step's time-out.
    bool wait_for(const std::function<bool()>& done) {
        auto deadline = Clock::now() + step_timeout;
        for (;;) {
            serve_pending();
            run_tasks();
            if (done()) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (!XPending(display)) sleep_on_connection(int(std::min<long>(left.count(), 50)));
        }
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionRequest) {
            if (held) waiting.push_back(event.xselectionrequest);
            else answer(event.xselectionrequest);
        } else if (event.type == ClientMessage) {
            const auto& message = event.xclient;
            if (message.message_type == atom("XdndStatus")) status = message;
            else if (message.message_type == atom("XdndFinished")) finished = message;
        }
    }

    // Gives the requestor the data of the type it asked for, the list of
    // types for TARGETS, or a refusal (no property) for anything else.
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = 0;
        Atom property = request.property ? request.property : request.target;
        std::string type = name_of(request.target);
        {
            std::lock_guard lock(mutex);
            requests.push_back(type);
        }
        if (request.selection == atom("XdndSelection")) {
            if (type == "TARGETS") {
                std::vector<Atom> atoms{atom("TARGETS")};
                for (auto& offer : offers) atoms.push_back(atom(offer.type.c_str()));
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
                reply.property = property;
            } else {
                auto found = std::find_if(offers.begin(), offers.end(),
                                          [&](const Offer& offer) { return offer.type == type; });
                if (found != offers.end()) {
                    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(found->data.data()),
                                    int(found->data.size()));
                    reply.property = property;
                }
            }
        }
        XEvent sent{};
        sent.xselection = reply;
        XSendEvent(display, request.requestor, False, NoEventMask, &sent);
        XFlush(display);
    }

    // A timestamp of the server's (XDND wants real ones, not CurrentTime):
    // the time of a property change on our own window.
    Time server_time() {
        Atom stamp = atom("WYND_XDND_TIME");
        XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        for (;;) {
            XWindowEvent(display, window, PropertyChangeMask, &event);
            if (event.xproperty.atom == stamp) return event.xproperty.time;
        }
    }

    void send(Atom type, long l1, long l2 = 0, long l3 = 0, long l4 = 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    }

    // The target's XdndAware version once it is viewable and aware; 0 until then.
    long aware_version(Window candidate) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, candidate, &attributes) || attributes.map_state != IsViewable) return 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long version = 0;
        if (XGetWindowProperty(display, candidate, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32 && count == 1)
            version = long(*reinterpret_cast<Atom*>(data));
        if (data) XFree(data);
        return version;
    }

    Status enter(Window to, std::vector<Offer> offered) {
        long aware = 0;
        wait_for([&] { return (aware = aware_version(to)) != 0; });
        if (aware < 3) return base::fail("The target window did not become viewable and XDND-aware in time.");
        target = to;
        version = std::min(aware, kProtocolVersion);
        offers = std::move(offered);
        std::vector<Atom> types;
        for (auto& offer : offers) types.push_back(atom(offer.type.c_str()));
        if (types.size() > 3)
            XChangeProperty(display, window, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(types.data()), int(types.size()));
        Time now = server_time();
        XSetSelectionOwner(display, atom("XdndSelection"), window, now);
        if (XGetSelectionOwner(display, atom("XdndSelection")) != window)
            return base::fail("The drag source could not own the XdndSelection.");
        types.resize(std::max<std::size_t>(types.size(), 3), 0);
        send(atom("XdndEnter"), (version << 24) | (offers.size() > 3 ? 1 : 0), long(types[0]), long(types[1]),
             long(types[2]));
        status.reset();
        finished.reset();
        return base::ok();
    }

    Result<Answer> move(int x, int y) {
        if (!target) return base::fail("No drag is going on.");
        int root_x = 0, root_y = 0;
        Window child = 0;
        XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
        status.reset();
        send(atom("XdndPosition"), 0, (long(root_x) << 16) | long(root_y & 0xffff), long(server_time()),
             long(atom("XdndActionCopy")));
        if (!wait_for([&] { return status.has_value(); })) return base::fail("The target sent no XdndStatus in time.");
        return Answer{(status->data.l[1] & 1) != 0, name_of(Atom(status->data.l[4]))};
    }

    Status leave() {
        if (!target) return base::fail("No drag is going on.");
        send(atom("XdndLeave"), 0);
        target = 0;
        return base::ok();
    }

    void release() {
        held = false;
        for (auto& request : waiting) answer(request);
        waiting.clear();
    }

    Result<Answer> drop() {
        if (!target) return base::fail("No drag is going on.");
        finished.reset();
        send(atom("XdndDrop"), 0, long(server_time()));
        bool done = wait_for([&] { return finished.has_value(); });
        target = 0;
        if (!done) return base::fail("The target sent no XdndFinished in time.");
        return Answer{(finished->data.l[1] & 1) != 0, name_of(Atom(finished->data.l[2]))};
    }
};

XdndSource::XdndSource(std::chrono::milliseconds step_timeout) : state_(std::make_shared<State>()) {
    state_->step_timeout = step_timeout;
    state_->turn = take_display_turn(std::chrono::seconds(60));
    if (state_->turn < 0) {
        state_->error = "Another drag source on this display did not end in time.";
        return;
    }
    if (::pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        state_->error = "The drag source's wake-up pipe could not be made.";
        return;
    }
    std::promise<void> opened;
    auto ready = opened.get_future();
    state_->thread = std::thread([state = state_, &opened] { state->run(opened); });
    ready.wait();
}

XdndSource::~XdndSource() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    if (state_->wake[1] >= 0) (void)!::write(state_->wake[1], "x", 1);
    if (state_->thread.joinable()) state_->thread.join();
    for (int fd : state_->wake)
        if (fd >= 0) ::close(fd);
    if (state_->turn >= 0) ::close(state_->turn);
}

bool XdndSource::started() const {
    std::lock_guard lock(state_->mutex);
    return state_->error.empty() && state_->thread.joinable();
}

std::string XdndSource::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

std::vector<std::string> XdndSource::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

Status XdndSource::call(std::function<Status()> task) {
    if (!started()) return base::fail("The drag source did not start.");
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back([task = std::move(task), promise] { promise->set_value(task()); });
    }
    (void)!::write(state_->wake[1], "x", 1);
    // Each step ends by its own time-out; this only guards a stuck thread.
    if (future.wait_for(state_->step_timeout * 2 + std::chrono::seconds(5)) != std::future_status::ready)
        return base::fail("The drag source's thread did not answer.");
    return future.get();
}

Status XdndSource::enter(unsigned long target, std::vector<Offer> offers) {
    return call([state = state_.get(), target, offers = std::move(offers)]() mutable {
        return state->enter(Window(target), std::move(offers));
    });
}

Result<XdndSource::Answer> XdndSource::move(int x, int y) {
    auto answer = std::make_shared<Answer>();
    auto done = call([state = state_.get(), x, y, answer]() -> Status {
        auto got = state->move(x, y);
        if (!got) return std::unexpected(got.error());
        *answer = *got;
        return base::ok();
    });
    if (!done) return std::unexpected(done.error());
    return *answer;
}

Status XdndSource::leave() {
    return call([state = state_.get()] { return state->leave(); });
}

Status XdndSource::release_data() {
    return call([state = state_.get()] {
        state->release();
        return base::ok();
    });
}

Status XdndSource::hold_data() {
    return call([state = state_.get()] {
        state->held = true;
        return base::ok();
    });
}

Result<XdndSource::Answer> XdndSource::drop() {
    auto answer = std::make_shared<Answer>();
    auto done = call([state = state_.get(), answer]() -> Status {
        auto got = state->drop();
        if (!got) return std::unexpected(got.error());
        *answer = *got;
        return base::ok();
    });
    if (!done) return std::unexpected(done.error());
    return *answer;
}

std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace wynd::testing
