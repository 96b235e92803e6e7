// What a person sees of the whole desktop on ordinary X11 desktops, one row
// per desktop: no window manager, openbox with and without a compositing
// manager, xfwm4 with its compositor on and off (with a panel reserving the
// top of the screen), and mutter. Each row has an X server and a session bus
// of its own, a plain client window below Wynd and the real wynd-desktop:
// - five seconds after start the screen shows the client everywhere outside
//   the overlay's islands (a transparent overlay that blacks out the screen
//   fails here), and the chip is drawn inside its island;
// - a click on the client outside the islands reaches the client (a window
//   manager frame around the overlay would swallow it), a click on the chip
//   opens the main window, which draws its page;
// - keys typed after a click into a text field on an island reach the page
//   (checked with the overlay built in this program, whose page has such a
//   field; the shipped pages have none);
// - after a workspace switch the overlay still shows, and it is not in the
//   taskbar;
// - at idle the desktop's main thread uses next to no processor time (a
//   window manager and Wynd moving the overlay back and forth would not).
// A desktop this machine cannot run is skipped with the reason.

#include <gtest/gtest.h>

#ifdef WYND_HAVE_XTEST

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "integration/support/bundle.hpp"
#include "main/bootstrap/shared_bootstrap.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/islands/islands.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include "gtk/support/x_desktop.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

constexpr int SCREEN_WIDTH = 1920, SCREEN_HEIGHT = 1080;
constexpr int PANEL_HEIGHT = 27;
constexpr Rect CLIENT_WANTED{0, 0, 1800, 1000};
constexpr Colour CLIENT_COLOUR = 0x2e8b57;
constexpr Colour PANEL_COLOUR = 0x5a2a5a;
// The main window's title and its page's background (light and dark).
constexpr const char* MAIN_TITLE = "Wynd";
constexpr Colour PAGE_LIGHT = 0xf6f6f4, PAGE_DARK = 0x1c1c1e;
// The screen is sampled every GRID pixels; pixels this close to an island
// may carry the island's shadow.
constexpr int GRID = 40;
constexpr int ISLAND_MARGIN = 16;
// How long a reaction a person would see at once may take before it counts
// as missing: what the X server and the window manager do alone (a click
// arriving, a workspace switch), and what the application does (a window
// opening, a page drawn, a page loaded). Each takes well under a second on
// an idle machine; the bounds are short enough that a broken row does not
// hold the program for minutes.
constexpr auto PROMPT = 5s;
constexpr auto REACTION = 15s;
constexpr auto PAGE_LOAD = 30s;

struct Row {
    const char* name;
    // The window manager first, then a separate compositing manager.
    std::vector<std::vector<std::string>> programs;
    bool composited = false;  // wait for a compositing manager
    bool panel = false;       // a dock reserving the top PANEL_HEIGHT pixels
};

// openbox names itself on the root well before its start-up ends, and a
// window mapped in between can stay unmanaged until some later event wakes
// it; the command it runs once it has started marks the root.
constexpr const char* STARTED = "_WYND_MATRIX_STARTED";
const std::vector<std::string> OPENBOX = {"openbox", "--sm-disable", "--startup",
                                          std::string("xprop -root -f ") + STARTED + " 32c -set " + STARTED + " 1"};

const Row ROWS[] = {
    {"NoWindowManager", {}},
    {"Openbox", {OPENBOX}},
    {"OpenboxWithXcompmgr", {OPENBOX, {"xcompmgr"}}, true},
    {"Xfwm4Compositing", {{"xfwm4", "--compositor=on"}}, true, true},
    {"Xfwm4", {{"xfwm4", "--compositor=off"}}, false, true},
    {"Mutter", {{"mutter", "--x11", "--replace", "--sm-disable"}}, true},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// An ordinary application window: not the chip's tooltip, which GTK titles
// with the application's name too and which opens under the pointer as the
// chip is clicked.
bool is_normal_window(Display* display, Window window) {
    auto types = atom_names(display, window, "_NET_WM_WINDOW_TYPE");
    return types.empty() || types.front() == "_NET_WM_WINDOW_TYPE_NORMAL";
}

std::optional<fs::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string tail_of(const fs::path& log) {
    std::string text = read_file(log);
    return text.size() > 1500 ? "…" + text.substr(text.size() - 1500) : text;
}

// The islands: the overlay's input shape, unless that is the whole window
// (no shape at all, so the overlay takes every click).
std::vector<Rect> islands_of(Display* display, Window overlay) {
    auto shape = input_shape(display, overlay);
    auto place = on_screen(display, overlay);
    if (shape.size() == 1 && place && shape[0] == *place) return {};
    return shape;
}

std::string describe_shape(Display* display, Window overlay) {
    auto shape = input_shape(display, overlay);
    if (shape.empty()) return "empty (the overlay takes no click)";
    std::string text;
    for (const auto& rect : shape) text += (text.empty() ? "" : " ") + describe(rect);
    auto place = on_screen(display, overlay);
    if (shape.size() == 1 && place && shape[0] == *place) text += " (the whole overlay)";
    return text;
}

// The share of `island`'s pixels that differ from the colour most common on
// a ring around it (what is behind the island), in percent.
int drawn_percent(const Screenshot& shot, const Rect& island) {
    std::map<Colour, int> ring;
    const Rect outer = island.grown(ISLAND_MARGIN + 24);
    for (int x = outer.x; x < outer.x + outer.width; x += 2)
        for (int y : {outer.y, outer.y + outer.height - 1})
            if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height()) ++ring[shot.at(x, y)];
    for (int y = outer.y; y < outer.y + outer.height; y += 2)
        for (int x : {outer.x, outer.x + outer.width - 1})
            if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height()) ++ring[shot.at(x, y)];
    if (ring.empty()) return 0;
    const Colour behind = std::max_element(ring.begin(), ring.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                          })->first;
    long differing = 0, all = 0;
    for (int y = std::max(island.y, 0); y < std::min(island.y + island.height, shot.height()); ++y)
        for (int x = std::max(island.x, 0); x < std::min(island.x + island.width, shot.width()); ++x) {
            ++all;
            if (!near(shot.at(x, y), behind, 24)) ++differing;
        }
    return all ? int(differing * 100 / all) : 0;
}

// The island that holds the chip: the one with the most drawn on it.
std::optional<Rect> chip_island(const Screenshot& shot, const std::vector<Rect>& islands) {
    std::optional<Rect> best;
    int most = -1;
    for (const auto& island : islands)
        if (int drawn = drawn_percent(shot, island); drawn > most) most = drawn, best = island;
    return best;
}

// The chip counts as drawn when at least a fifth of its island differs from
// what is around it.
constexpr int CHIP_DRAWN_PERCENT = 20;

bool inside_any(const std::vector<Rect>& rects, int x, int y, int margin) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.grown(margin).contains(x, y); });
}

// What the server says is under the pointer, in words.
std::string under_pointer(Display* display, Window overlay, Window client) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", child);
    if (child == None) return "the root window";
    if (child == overlay) return std::string("the overlay ") + id;
    if (child == toplevel_frame(display, overlay)) return std::string("the overlay's window manager frame ") + id;
    if (child == client || child == toplevel_frame(display, client)) return std::string("the client ") + id;
    return std::string("another window ") + id + " \"" + utf8_title(display, child) + "\"";
}

// The main thread's processor time so far (the main thread's id is the
// process id): utime + stime from its stat, which the kernel counts in clock
// ticks (10 ms), and its run time from schedstat, in nanoseconds where the
// kernel keeps it (the finer count is printed when there is one), and how
// many times it went to sleep and woke.
struct ThreadTime {
    std::chrono::nanoseconds ticked{0};
    std::optional<std::chrono::nanoseconds> run;
    long wakes = 0;  // voluntary context switches: the times it slept and woke
};

// Where `window` and `other` stand in the window manager's stacking list
// (bottom to top) and which window it says is active, for failure messages.
std::string stacking_of(Display* display, Window root, Window window, Window other) {
    const auto stacking = cardinals(display, root, "_NET_CLIENT_LIST_STACKING");
    auto place = [&](Window w) {
        const auto at = std::find(stacking.begin(), stacking.end(), w);
        return at == stacking.end() ? std::string("absent") : std::to_string(at - stacking.begin());
    };
    const auto active = cardinals(display, root, "_NET_ACTIVE_WINDOW");
    std::string text = "of " + std::to_string(stacking.size()) + ": window " + place(window) + ", the client " +
                       place(other) + "; active ";
    text += active.empty() ? std::string("none") : active[0] == window ? std::string("the window")
                             : active[0] == other                     ? std::string("the client")
                                                                      : std::to_string(active[0]);
    return text;
}

std::optional<ThreadTime> main_thread_time(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    std::ifstream stat(task + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::stringstream fields(line.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    // After the name: state is field 3, utime field 14, stime field 15.
    if (values.size() < 13) return std::nullopt;
    const long ticks = std::stol(values[11]) + std::stol(values[12]);
    ThreadTime time;
    time.ticked = std::chrono::nanoseconds(ticks * 1'000'000'000L / ::sysconf(_SC_CLK_TCK));
    std::ifstream schedstat(task + "/schedstat");
    long long run = 0;
    if (schedstat >> run) time.run = std::chrono::nanoseconds(run);
    std::ifstream status(task + "/status");
    for (std::string entry; std::getline(status, entry);)
        if (entry.starts_with("voluntary_ctxt_switches:")) time.wakes = std::stol(entry.substr(entry.find(':') + 1));
    return time;
}

// ---- keys into an island's text field, in this program ---------------------

// An overlay page with a text field that it publishes as an island.
const char* FIELD_OVERLAY = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: transparent; }
#field { position: fixed; left: 600px; top: 400px; width: 320px; height: 40px; font-size: 20px; }
</style></head><body><input id="field" autocomplete="off"><script>
const box = document.getElementById('field').getBoundingClientRect();
window.__WYND_ISLANDS__.publish([{id: 'field', bounds: {x: box.x, y: box.y, width: box.width, height: box.height}}])
  .then((snapshot) => { window.published = snapshot; }, (error) => { window.published = {error: String(error)}; });
</script></body></html>)";

// With the overlay built the way the desktop builds it (its installation,
// with the desktop's page bootstrap) on the field page: clicks into the field
// and types. Returns what went wrong, or nothing.
std::string type_into_field(GtkApp& app, AppBinding& binding) {
    binding.bind(app.handle());
    auto installed = app.on_main([&] {
        app.handle().manage<islands::Islands>();
        return displays::install(app.handle(), shared_bootstrap(app.handle(), ""));
    });
    if (!installed) return "the overlay was not installed: " + installed.error();
    if (!app.wait_loaded("overlay", app.page_url("/overlay.html"), PAGE_LOAD))
        return "the overlay page did not load within " + std::to_string(PAGE_LOAD.count()) + " s";
    if (!app.wait_script("overlay", "return window.published !== undefined;", REACTION))
        return "the page's island publication never settled";
    auto published = app.eval("overlay", "return window.published;");
    if (!published || published->contains("error"))
        return "the page could not publish its island: " + (published ? published->dump() : published.error());
    std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(nullptr), XCloseDisplay);
    if (!connection) return "no X display";
    Display* display = connection.get();
    const Window overlay = app.on_main([&] { return app.desktop().x11_window("overlay"); });
    std::vector<Rect> islands;
    poll_until(REACTION, [&] {
        islands = islands_of(display, overlay);
        return viewable(display, overlay) && islands.size() == 1;
    });
    if (islands.size() != 1)
        return "the field's island never became the overlay's input shape, which is " + describe_shape(display, overlay);

    click_at(display, islands[0].x + islands[0].width / 2, islands[0].y + islands[0].height / 2);
    // A person types once the click has taken effect: the field is focused
    // and the keyboard goes to the overlay (a window manager moves the focus
    // after it has seen the click).
    const auto keyboard_focus = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    };
    poll_until(PROMPT, [&] {
        auto focused = app.eval("overlay", "return document.hasFocus() && document.activeElement.id === 'field';");
        const Window focus = keyboard_focus();
        return focused && *focused == true &&
               (focus == PointerRoot || toplevel_frame(display, focus) == toplevel_frame(display, overlay));
    });
    type_text(display, "wynd");
    if (app.wait_script("overlay", "return document.getElementById('field').value === 'wynd';", PROMPT)) return "";
    auto seen = app.eval("overlay", "return [document.getElementById('field').value,"
                                    " document.activeElement ? document.activeElement.id : '', document.hasFocus()];");
    char ids[96];
    std::snprintf(ids, sizeof ids, "the X input focus is 0x%lx, the overlay 0x%lx", keyboard_focus(), overlay);
    return "typed keys did not reach the field on the island (value, focused element, page focus: " +
           (seen ? seen->dump() : seen.error()) + "; " + ids + ", which has " + focus_hints(display, overlay) + ")";
}

// The same in a desktop of this program's own.
std::string type_into_island_field() {
    if (auto registered = dispatch::register_all_commands(); !registered)
        return "the commands could not be registered: " + registered.error();
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/overlay.html"] = {.body = FIELD_OVERLAY};
    options.invoke = commands(binding);
    GtkApp app(std::move(options));
    if (!app.started()) return "the GTK desktop did not start: " + app.error();
    std::string failure = "the check's body never ran";
    app.run([&](GtkApp& app) {
        try {
            failure = type_into_field(app, *binding);
        } catch (const std::exception& error) {
            failure = std::string("the check failed: ") + error.what();
        }
        displays::macos::stop();
    });
    return failure;
}

// Runs type_into_island_field in a child of this program on the row's
// display and bus, so that every row gets a GTK of its own (GTK opens one
// display per process, for good).
std::string typed_keys_reach_an_island(const std::string& display, const std::string& bus, const fs::path& root) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe2 failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(ends[0]);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        int quiet = ::open((root / "in-process.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (quiet >= 0) ::dup2(quiet, 2);
        std::string failure = type_into_island_field();
        std::string reply = failure.empty() ? "ok" : failure;
        (void)!::write(ends[1], reply.data(), reply.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    // The child's end closes when it exits (or crashes): its answer is
    // whole then.
    std::string reply;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + 2 * patience;
    for (char chunk[512]; !closed;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{ends[0], POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) closed = true;
        else reply.append(chunk, std::size_t(got));
    }
    ::close(ends[0]);
    if (!closed) {
        ::kill(pid, SIGKILL);
        reply = "the in-process check did not finish";
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (reply.empty() && WIFSIGNALED(status))
        reply = "the in-process check was ended by signal " + std::to_string(WTERMSIG(status));
    if (reply == "ok") return "";
    if (reply.empty()) reply = "the in-process check ended without an answer";
    return reply + "; its log: " + tail_of(root / "in-process.log");
}

// ---- the matrix ------------------------------------------------------------

class GtkDesktopMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(GtkDesktopMatrix, ScreenshotClicksKeysWorkspacesAndIdle) {
    const Row& row = GetParam();
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    std::vector<std::vector<std::string>> programs = row.programs;
    for (auto& argv : programs) {
        auto found = find_program(argv[0]);
        if (!found) GTEST_SKIP() << row.name << ": " << argv[0] << " is not installed";
        if (argv.back().find(STARTED) != std::string::npos && !find_program("xprop"))
            GTEST_SKIP() << row.name << ": xprop is not installed";
        argv[0] = found->string();
    }
    ASSERT_TRUE(fs::exists(bundle_executable())) << bundle_executable();

    TempDir dir("wynd-matrix");
    XServer server(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(server.started()) << "Xvfb did not start";
    SessionBus bus;
    ASSERT_TRUE(bus.started()) << "dbus-daemon did not start";
    Environment env = isolated_environment(dir.path());
    env.set("DISPLAY", server.display()).set("DBUS_SESSION_BUS_ADDRESS", bus.address()).unset("WAYLAND_DISPLAY");
    std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(server.display().c_str()), XCloseDisplay);
    ASSERT_NE(connection, nullptr);
    Display* display = connection.get();
    const Window root = DefaultRootWindow(display);

    // The desktop: the window manager, ready once it names itself on the
    // root, then a compositing manager, ready once it owns the selection.
    std::vector<std::unique_ptr<Service>> desktop_programs;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const fs::path log = dir.path() / ("program-" + std::to_string(i) + ".log");
        desktop_programs.push_back(std::make_unique<Service>(
            ChildProcess::Options{.argv = programs[i], .env = env, .cwd = dir.path() / "home", .stderr_file = log}));
        auto& started = *desktop_programs.back();
        const bool manager = i == 0, marks = programs[i].back().find(STARTED) != std::string::npos;
        bool up = poll_until(patience, [&] {
            if (started.ended()) return true;
            if (!manager) return compositing(display);
            return window_manager_name(display) && (!marks || !cardinals(display, root, STARTED).empty());
        });
        if (auto ended = started.ended()) {
            GTEST_SKIP() << row.name << ": " << programs[i][0] << " did not start (" << *ended << "): " << tail_of(log);
        } else if (!up) {
            GTEST_SKIP() << row.name << ": " << programs[i][0] << " did not become ready: " << tail_of(log);
        }
    }
    if (row.composited && !poll_until(patience, [&] { return compositing(display); }))
        GTEST_SKIP() << row.name << ": no compositing manager took _NET_WM_CM_S0: "
                     << tail_of(dir.path() / "program-0.log");
    const bool managed = !programs.empty();

    std::optional<DockWindow> panel;
    if (row.panel) {
        panel.emplace(server.display(), SCREEN_WIDTH, PANEL_HEIGHT, PANEL_COLOUR);
        ASSERT_TRUE(poll_until(patience, [&] {
            auto area = cardinals(display, root, "_NET_WORKAREA");
            return area.size() >= 4 && area[1] == PANEL_HEIGHT;
        })) << "the window manager did not reserve the panel's strip";
    }
    ClientWindow client(server.display(), CLIENT_WANTED, CLIENT_COLOUR, "Matrix client");
    ASSERT_TRUE(poll_until(patience, [&] {
        if (!viewable(display, client.window())) return false;
        if (!managed) return true;
        auto listed = cardinals(display, root, "_NET_CLIENT_LIST");
        return std::find(listed.begin(), listed.end(), client.window()) != listed.end();
    })) << "the client window was not shown: " << (viewable(display, client.window()) ? "viewable" : "not viewable")
        << ", _NET_CLIENT_LIST has " << cardinals(display, root, "_NET_CLIENT_LIST").size()
        << " windows; the window manager says: " << tail_of(dir.path() / "program-0.log");

    // The real application.
    env.set("WYND_PLATFORM", "gtk");
    const fs::path desktop_log = dir.path() / "desktop.log";
    const auto started_at = std::chrono::steady_clock::now();
    ChildProcess desktop(desktop_options(dir.path(), env, desktop_log));

    Window overlay = 0;
    ASSERT_TRUE(poll_until(patience, [&] {
        long largest = 0;
        for (Window window : client_windows_of(display, desktop.pid()))
            if (auto place = on_screen(display, window); place && long(place->width) * place->height > largest)
                largest = long(place->width) * place->height, overlay = window;
        return largest >= long(SCREEN_WIDTH) * SCREEN_HEIGHT / 2;
    })) << "no overlay covering the screen appeared: " << tail_of(desktop_log);

    // Five seconds after start; the page publishes its islands once it runs,
    // which a loaded machine may take a little longer for.
    std::this_thread::sleep_until(started_at + 5s);
    // The overlay sets an island's input shape before it draws the island,
    // and a compositing manager shows that drawing a frame or more later:
    // the screen is taken once it shows the chip, or as it stands after
    // PROMPT.
    std::vector<Rect> islands;
    std::optional<Screenshot> taken;
    poll_until(5s + PROMPT, [&] {
        if ((islands = islands_of(display, overlay)).empty()) return false;
        taken = Screenshot::of_root(display);
        const auto chip = chip_island(*taken, islands);
        return chip && drawn_percent(*taken, *chip) >= CHIP_DRAWN_PERCENT;
    });
    const Screenshot first = taken ? std::move(*taken) : Screenshot::of_root(display);
    const auto client_rect = on_screen(display, client.window());
    ASSERT_TRUE(client_rect);
    std::cout << "[ ROW      ] " << row.name << ": window manager \"" << window_manager_name(display).value_or("none")
              << "\", " << (compositing(display) ? "composited" : "not composited") << ", overlay at "
              << (on_screen(display, overlay) ? describe(*on_screen(display, overlay)) : "?") << ", client at "
              << describe(*client_rect) << ", input shape " << describe_shape(display, overlay) << "\n";

    // The client shows everywhere outside the islands.
    {
        int sampled = 0, wrong = 0;
        std::string examples;
        for (int y = client_rect->y + GRID / 2; y < client_rect->y + client_rect->height; y += GRID)
            for (int x = client_rect->x + GRID / 2; x < client_rect->x + client_rect->width; x += GRID) {
                if (x >= first.width() || y >= first.height() || inside_any(islands, x, y, ISLAND_MARGIN)) continue;
                ++sampled;
                if (near(first.at(x, y), CLIENT_COLOUR)) continue;
                if (++wrong <= 3) examples += " (" + std::to_string(x) + "," + std::to_string(y) + ") " +
                                              describe_colour(first.at(x, y)) + ";";
            }
        EXPECT_EQ(wrong, 0) << row.name << ": " << wrong << " of " << sampled
                            << " points of the client's rectangle outside the islands do not show the client's "
                            << describe_colour(CLIENT_COLOUR) << ", e.g." << examples
                            << " The client's rectangle shows " << first.summary(*client_rect, GRID)
                            << "; the whole screen " << first.summary({0, 0, first.width(), first.height()}, GRID);
    }
    // The chip is drawn inside its island.
    const std::optional<Rect> chip = chip_island(first, islands);
    EXPECT_TRUE(chip) << row.name << ": the overlay has no islands; its input shape is "
                      << describe_shape(display, overlay) << ". The screen shows "
                      << first.summary({0, 0, first.width(), first.height()}, GRID);
    if (chip) {
        EXPECT_GE(drawn_percent(first, *chip), CHIP_DRAWN_PERCENT)
            << row.name << ": the chip's island " << describe(*chip) << " shows " << first.summary(*chip, 4);
    }

    // A click on the client outside the islands reaches the client.
    {
        int x = client_rect->x + client_rect->width / 2, y = client_rect->y + client_rect->height / 2;
        while (inside_any(islands, x, y, ISLAND_MARGIN) && x > client_rect->x + GRID) x -= GRID;
        client.forget_presses();
        click_at(display, x, y);
        EXPECT_TRUE(client.pressed(PROMPT))
            << row.name << ": a click at " << x << "," << y << " on the client did not reach it; under the pointer is "
            << under_pointer(display, overlay, client.window());
    }

    // A click on the chip opens the main window, which draws its page.
    if (chip) {
        std::vector<Window> before = client_windows_of(display, desktop.pid());
        click_at(display, chip->x + chip->width / 2, chip->y + chip->height / 2);
        Window main_window = 0;
        const bool opened = poll_until(REACTION, [&] {
            for (Window window : client_windows_of(display, desktop.pid()))
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    utf8_title(display, window) == MAIN_TITLE && is_normal_window(display, window))
                    return (main_window = window), true;
            return false;
        });
        EXPECT_TRUE(opened) << row.name << ": a click on the chip at " << describe(*chip)
                            << " opened no window titled \"" << MAIN_TITLE << "\"; under the pointer is "
                            << under_pointer(display, overlay, client.window());
        if (opened) {
            // The page's background shows down both sides of the window,
            // below the menu bar, beside the page's centred column.
            std::string seen;
            const bool drawn = poll_until(REACTION, [&] {
                auto place = on_screen(display, main_window);
                if (!place) return false;
                const Screenshot shot = Screenshot::of_root(display);
                std::optional<Colour> background;
                seen.clear();
                for (int step = 4; step <= 9; ++step)
                    for (int x : {place->x + 16, place->x + place->width - 16}) {
                        const int y = place->y + place->height * step / 10 - 8;
                        if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) return false;
                        const Colour colour = shot.at(x, y);
                        seen += describe_colour(colour) + " ";
                        if (!background)
                            background = near(colour, PAGE_LIGHT, 4) ? PAGE_LIGHT : near(colour, PAGE_DARK, 4) ? PAGE_DARK : 0;
                        if (!*background || !near(colour, *background, 4)) return false;
                    }
                return true;
            });
            EXPECT_TRUE(drawn) << row.name << ": the main window at "
                               << (on_screen(display, main_window) ? describe(*on_screen(display, main_window)) : "?")
                               << " does not show its page's background " << describe_colour(PAGE_LIGHT) << " or "
                               << describe_colour(PAGE_DARK) << " down its sides; it shows " << seen
                               << "; stacking " << stacking_of(display, root, main_window, client.window());
            // The menu bar along the window's top is painted, not the client
            // behind the (transparent) window.
            if (auto place = on_screen(display, main_window)) {
                const Screenshot shot = Screenshot::of_root(display);
                const int x = place->x + place->width - 16, y = place->y + 6;
                if (x < shot.width() && y < shot.height())
                    EXPECT_FALSE(near(shot.at(x, y), CLIENT_COLOUR))
                        << row.name << ": the main window's menu bar at " << x << "," << y << " shows the client's "
                        << describe_colour(shot.at(x, y)) << " through it";
            }
        }
    }

    // After a workspace switch the overlay still shows its chip.
    if (!managed) {
        std::cout << "[ SKIPPED  ] " << row.name << ": workspace switch: no window manager, no workspaces\n";
    } else {
        request_workspace(display, 1);
        const bool switched = poll_until(PROMPT, [&] {
            auto current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
            return current.size() == 1 && current[0] == 1;
        });
        EXPECT_TRUE(switched) << row.name << ": the window manager did not switch to the second workspace";
        if (switched && chip) {
            std::string seen;
            EXPECT_TRUE(poll_until(PROMPT, [&] {
                const Screenshot shot = Screenshot::of_root(display);
                auto now = islands_of(display, overlay);
                auto island = chip_island(shot, now);
                seen = island ? describe(*island) + " shows " + shot.summary(*island, 4)
                              : "no islands; the screen shows " + shot.summary({0, 0, shot.width(), shot.height()}, GRID);
                return viewable(display, overlay) && island && drawn_percent(shot, *island) >= CHIP_DRAWN_PERCENT;
            })) << row.name << ": after the switch the chip is gone: " << seen;
        }
        request_workspace(display, 0);
        EXPECT_TRUE(poll_until(PROMPT, [&] {
            auto current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
            return current.size() == 1 && current[0] == 0;
        })) << row.name << ": the window manager did not switch back";
    }

    // The overlay is not in the taskbar.
    {
        auto state = atom_names(display, overlay, "_NET_WM_STATE");
        const bool skips = std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR") != state.end();
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, overlay, &attributes);
        auto listed = cardinals(display, root, "_NET_CLIENT_LIST");
        const bool in_list = std::find(listed.begin(), listed.end(), overlay) != listed.end();
        std::string names;
        for (const auto& name : state) names += name + " ";
        EXPECT_TRUE(skips || (attributes.override_redirect && !in_list))
            << row.name << ": the overlay would be in the taskbar: _NET_WM_STATE is [" << names << "], "
            << (attributes.override_redirect ? "override-redirect" : "managed") << ", "
            << (in_list ? "in" : "not in") << " _NET_CLIENT_LIST";
    }

    // At idle the main thread sleeps: in 10 s it wakes fewer than 100 times
    // (a loop that polled or redrew would wake hundreds of times). Wakes are
    // counted, not processor time, which a loaded machine inflates; the time
    // is printed, and bench_gtk_idle_threads holds its target.
    {
        const auto before = main_thread_time(desktop.pid());
        std::this_thread::sleep_for(10s);
        const auto after = main_thread_time(desktop.pid());
        ASSERT_TRUE(before && after) << "the desktop's main thread could not be read: " << tail_of(desktop_log);
        using ms = std::chrono::duration<double, std::milli>;
        const ms ticked = after->ticked - before->ticked;
        const ms used = before->run && after->run ? ms(*after->run - *before->run) : ticked;
        const long wakes = after->wakes - before->wakes;
        std::cout << "[ IDLE     ] " << row.name << ": the main thread used " << used.count() << " ms and woke "
                  << wakes << " times in 10 s\n";
        EXPECT_LT(wakes, 100) << row.name << ": the main thread woke " << wakes << " times (" << used.count()
                              << " ms of processor time) in 10 s at idle; the overlay is at "
                              << (on_screen(display, overlay) ? describe(*on_screen(display, overlay)) : "?");
    }

    EXPECT_FALSE(desktop.wait(0ms)) << "the desktop ended: " << tail_of(desktop_log);
    desktop.signal(SIGTERM);
    (void)desktop.wait(patience);

    // Keys typed after a click into an island's text field reach the page.
    const std::string typed = typed_keys_reach_an_island(server.display(), bus.address(), dir.path());
    EXPECT_EQ(typed, "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, GtkDesktopMatrix, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wynd::testing

#endif  // WYND_HAVE_XTEST
