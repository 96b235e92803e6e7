// A small X11 client for the window-list tests, driven over standard input,
// one command a line, each answered "ok <xid>" (or "err <text>") once the
// server has it:
//   new <key> <x> <y> <width> <height>   a mapped top-level window (WM_CLASS "helper", "Helper")
//   title <key> <hex bytes>              _NET_WM_NAME as UTF8_STRING, the bytes as given
//   wmname <key> <hex bytes>             WM_NAME as STRING
//   type <key> <atom>                    _NET_WM_WINDOW_TYPE
//   state <key> <atom>                   _NET_WM_STATE (as a window manager would set it)
//   opacity <key> <n>                    _NET_WM_WINDOW_OPACITY
//   pid <key> <n>                        _NET_WM_PID
//   colour <key> <rrggbb>                the window's background (the server paints it)
//   move <key> <x> <y> | raise <key> | close <key>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::map<std::string, Window> windows;
    auto atom = [&](const std::string& name) { return XInternAtom(display, name.c_str(), False); };
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command, key;
        in >> command >> key;
        if (command == "new") {
            int x = 0, y = 0, width = 1, height = 1;
            in >> x >> y >> width >> height;
            Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                                                unsigned(height), 0, 0, 0);
            XSizeHints hints{};
            hints.flags = USPosition | PPosition;
            hints.x = x;
            hints.y = y;
            XSetWMNormalHints(display, window, &hints);
            XClassHint klass{const_cast<char*>("helper"), const_cast<char*>("Helper")};
            XSetClassHint(display, window, &klass);
            XMapWindow(display, window);
            windows[key] = window;
        } else if (!windows.contains(key)) {
            std::cout << "err unknown window\n" << std::flush;
            continue;
        }
        Window window = windows[key];
        if (command == "title" || command == "wmname") {
            std::string hex;
            in >> hex;
            const std::string bytes = from_hex(hex);
            const bool net = command == "title";
            XChangeProperty(display, window, net ? atom("_NET_WM_NAME") : XA_WM_NAME,
                            net ? atom("UTF8_STRING") : XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        } else if (command == "type" || command == "state") {
            std::string name;
            in >> name;
            Atom value = atom(name);
            XChangeProperty(display, window, atom(command == "type" ? "_NET_WM_WINDOW_TYPE" : "_NET_WM_STATE"),
                            XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
        } else if (command == "opacity" || command == "pid") {
            unsigned long value = 0;
            in >> value;
            XChangeProperty(display, window, atom(command == "pid" ? "_NET_WM_PID" : "_NET_WM_WINDOW_OPACITY"),
                            XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
        } else if (command == "colour") {
            std::string hex;
            in >> hex;
            XSetWindowBackground(display, window, std::stoul(hex, nullptr, 16));
            XClearWindow(display, window);
        } else if (command == "move") {
            int x = 0, y = 0;
            in >> x >> y;
            XMoveWindow(display, window, x, y);
        } else if (command == "raise") {
            XRaiseWindow(display, window);
        } else if (command == "close") {
            XDestroyWindow(display, window);
            windows.erase(key);
        }
        XSync(display, False);
        std::cout << "ok " << window << "\n" << std::flush;
    }
    XCloseDisplay(display);
    return 0;
}
