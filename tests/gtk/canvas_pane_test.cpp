// The canvas pane on the GTK desktop with the real engine under Xvfb,
// against a fake editor (tests/gtk/support/fake_editor.mjs) that the pane
// reaches through a test proxy: the pane laid over the host page's
// rectangle, its shown state as the runtime hears of it (host frames) and
// the host page sees it (events), covering the window, links it refuses, a
// download saved where the panel said, its web process killed and reloaded,
// and its website data kept across a restart.
//
// The pictures are taken from the X server: these tests run alone
// ("Screenshot" in their names), as other tests' windows would be in them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wynd/build_settings.hpp>

#include "base/exec/channel.hpp"
#include "canvas/marlo_pane/commands.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_pane/records.hpp"
#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/runtime/launch.hpp"
#include "main/startup/quit_restart.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "updates/update_enforcement/enforcement.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

const std::string kEditor = "https://" WYND_MARLO_EDITOR_HOST "/projects/";

// The host page: red, and it keeps the canvas statuses it is told.
const char* HOST_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;background:#ff0000}</style><script>
window.__statuses = [];
window.addEventListener('wynd:marlo-pane', function (e) { window.__statuses.push(e.detail.status); });
</script></head><body></body></html>)";

// The WebKit web processes among this process's children.
std::set<pid_t> web_processes() {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (!(stat >> pid >> comm >> state >> parent)) continue;
        if (parent == ::getpid() && comm.find("WebKitWebProces") != std::string::npos) found.insert(std::stoi(pid));
    }
    return found;
}

// The fake editor with a throw-away authority's certificate for the editor's
// hosts, and the proxy the pane goes through.
class FakeEditor {
public:
    // `ticket`: the sign-in ticket its sign-in library expects.
    explicit FakeEditor(const std::string& ticket = "") : dir_("wynd-editor") {
        const std::string q = "'" + dir_.path().string() + "'";
        const std::string commands =
            "cd " + q + " && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Wynd Test Editor CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj '/CN=" WYND_MARLO_EDITOR_HOST "' && "
            "printf 'subjectAltName=DNS:" WYND_MARLO_EDITOR_HOST ",DNS:" WYND_MARLO_STAGING_HOST ",DNS:ui.marlo.test"
            "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > server.ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile server.ext";
        if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("openssl could not make the test certificates");
        std::ifstream pem(dir_.path() / "server.pem");
        certificate_.assign(std::istreambuf_iterator<char>(pem), {});
        server_.emplace(ChildProcess::Options{{"/usr/bin/node",
                                               std::string(WYND_SOURCE_DIR) + "/tests/gtk/support/fake_editor.mjs",
                                               (dir_.path() / "server.pem").string(),
                                               (dir_.path() / "server.key").string(), ticket}});
        auto proxy = server_->read_line(std::chrono::seconds(20));
        if (!proxy) throw std::runtime_error("the fake editor did not start");
        proxy_ = *proxy;
        reader_ = std::thread([this] {
            while (auto line = server_->read_line(std::chrono::hours(1))) {
                std::lock_guard lock(mutex_);
                requests_.push_back(*line);
                arrived_.notify_all();
            }
        });
    }
    ~FakeEditor() {
        server_->close_stdin();
        (void)server_->wait();
        reader_.join();
    }

    gtk::TestNetwork network() const {
        return {proxy_, certificate_, {WYND_MARLO_EDITOR_HOST, WYND_MARLO_STAGING_HOST, "ui.marlo.test"}};
    }
    // Every line it printed so far (its requests and its pages' reports).
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The values of the reports with member `key`, in order, once there are
    // `count` of them (or after `patience`).
    std::vector<OrderedJson> reports(const std::string& key, std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        std::vector<OrderedJson> found;
        arrived_.wait_for(lock, patience, [&] {
            found.clear();
            for (const auto& line : requests_) {
                auto value = OrderedJson::parse(line, nullptr, false);
                if (value.is_object() && value.contains(key)) found.push_back(value[key]);
            }
            return found.size() >= count;
        });
        return found;
    }
    // Whether a request for `path` came.
    bool asked(const std::string& path) {
        std::lock_guard lock(mutex_);
        for (const auto& line : requests_)
            if (Json::parse(line, nullptr, false).value("path", "") == path) return true;
        return false;
    }

private:
    TempDir dir_;
    std::string certificate_;
    std::string proxy_;
    std::optional<ChildProcess> server_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> requests_;
};

// The colour of the window's pixel at (x, y) in its own coordinates, as the X
// server shows it (0xRRGGBB).
std::optional<std::uint32_t> pixel(unsigned long xid, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<std::uint32_t> colour;
    if (XImage* image = XGetImage(display, xid, x, y, 1, 1, AllPlanes, ZPixmap)) {
        colour = std::uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

// Runs `body` in the pane as an async function body and gives the JSON
// value it returned (the pane's evaluation answers strings only, so the
// value travels as JSON text).
Result<Json> in_pane(GtkApp& running, const std::string& body) {
    const std::string script = "return JSON.stringify(await (async () => { " + body + " })());";
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    running.on_main([&] {
        auto& slot = marlo_pane::mac::PANE().pane;
        if (!slot) return answer->set_value(base::fail("no pane"));
        running.handle().facilities().pane_views.evaluate(slot->view, script,
                                               [answer](Result<std::string> value) { answer->set_value(value); });
    });
    if (future.wait_for(patience) != std::future_status::ready) return base::fail("the pane did not answer");
    auto text = future.get();
    if (!text) return base::fail(text.error());
    return Json::parse(Json::parse(*text).get<std::string>());
}
// The names of the pane's website data records, sorted.
std::vector<std::string> records(GtkApp& running) {
    auto names = std::make_shared<std::promise<std::vector<std::string>>>();
    auto future = names->get_future();
    running.on_main([&] {
        running.handle().facilities().pane_views.fetch_records([names](std::vector<std::string> found) {
            std::sort(found.begin(), found.end());
            names->set_value(std::move(found));
        });
    });
    if (future.wait_for(patience) != std::future_status::ready) return {"(no answer)"};
    return future.get();
}
std::optional<std::string> pane_url(GtkApp& running) {
    return running.on_main([&]() -> std::optional<std::string> {
        auto& slot = marlo_pane::mac::PANE().pane;
        return slot ? running.handle().facilities().pane_views.url(slot->view) : std::nullopt;
    });
}
// Waits until the window shows `colour` at (x, y).
bool shows(GtkApp& running, int x, int y, std::uint32_t colour) {
    const unsigned long xid = running.on_main([&] { return running.desktop().x11_window("window"); });
    for (int i = 0; i < 250; ++i) {
        if (pixel(xid, x, y) == colour) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
// Waits until the host page's last canvas status is `status`.
bool status_becomes(GtkApp& running, const std::string& status) {
    return running.wait_script("window", "return window.__statuses[window.__statuses.length - 1] === '" + status + "';");
}
Status update_pane(GtkApp& running, const Json& body) {
    auto update = marlo_pane::read_update(body);
    if (!update) return base::fail(update.error());
    return running.on_main([&] {
        auto webview = running.handle().get_webview_window("window");
        if (!webview) return Status(base::fail("no window"));
        return marlo_pane::marlo_pane_update(running.handle(), *webview, *update);
    });
}
Status open_pane(GtkApp& running, const std::string& project = "p1") {
    return update_pane(running, {{"mode", "open"},
                                 {"session", "s1"},
                                 {"cardId", "c1"},
                                 {"conversationId", "v1"},
                                 {"url", kEditor + project},
                                 {"bounds", {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300},
                                             {"viewportWidth", 640}, {"viewportHeight", 480}}}});
}

class GtkCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
        // What is opened outside is logged by a stand-in for the tools.
        ::setenv("WYND_OPENER_TOOL", WYND_RECORD_TOOL, 1);
        ::setenv("WYND_RECORD_TOOL_LOG", (home_.path() / "opened.log").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("WYND_OPENER_TOOL");
        ::unsetenv("WYND_RECORD_TOOL_LOG");
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    // The window on its page, the pane's traffic through the fake editor, and
    // a runtime link whose lines the test reads.
    void start(GtkApp& running) {
        auto [sender, receiver] = base::unbounded_channel<std::string>();
        lines_.emplace(std::move(receiver));
        running.on_main([&, sender = std::move(sender)]() mutable {
            auto made = Desktop::create(std::nullopt);
            ASSERT_TRUE(made);
            std::shared_ptr<Desktop> desktop(std::move(*made));
            {
                auto link = desktop->link.lock();
                ASSERT_TRUE(link);
                **link = RuntimeLink{std::move(sender), std::nullopt};
            }
            running.handle().manage_shared<Desktop>(desktop);
            running.desktop().use_test_network(editor_.network());
        });
        running.open("window", running.page_url("/window.html"));
        ASSERT_TRUE(running.wait_loaded("window", running.page_url("/window.html")));
    }
    void stop(GtkApp& running) {
        running.on_main([&] { marlo_pane::mac::shutdown(running.handle()); });
    }

    Status update(GtkApp& running, const Json& body) { return update_pane(running, body); }
    Status open(GtkApp& running) { return open_pane(running); }

    // The next canvas frame the runtime got, as text.
    std::optional<std::string> next_frame() {
        while (auto line = lines_->recv_for(patience)) {
            if (line->find("\"marlo-pane\"") != std::string::npos) return *line;
        }
        return std::nullopt;
    }
    static std::string frame(bool target) {
        if (!target) return R"({"session":"s1","target":null,"type":"marlo-pane"})";
        return R"({"session":"s1","target":{"cardId":"c1","conversationId":"v1","url":")" + kEditor +
               R"(p1"},"type":"marlo-pane"})";
    }

    TempDir home_{"wynd-canvas"};
    FakeEditor editor_;
    std::optional<base::Receiver<std::string>> lines_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(GtkCanvas, ThePaneShowsOverItsRectangleRefusesLinksSavesDownloadsAndRecoversScreenshot) {
    GtkApp app({.pages = {{"/window.html", {.body = HOST_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        start(running);
        const auto before = web_processes();
        ASSERT_TRUE(open(running));
        EXPECT_EQ(next_frame(), frame(true)) << "shown at its page, with the target";
        ASSERT_TRUE(status_becomes(running, "ready"));
        EXPECT_EQ(pane_url(running), kEditor + "p1?webmcp=1");
        EXPECT_TRUE(shows(running, 300, 200, 0x00ff00)) << "the editor inside the rectangle";
        EXPECT_TRUE(shows(running, 50, 25, 0xff0000)) << "the host page outside it";
        EXPECT_TRUE(shows(running, 550, 400, 0xff0000));
        auto still = marlo_pane::mac::still(running.handle(), "s1", marlo_pane::Surface::Window);
        ASSERT_TRUE(still);
        EXPECT_TRUE(still->starts_with("data:image/jpeg;base64,/9j/")) << still->substr(0, 40);

        // Another client's window over the whole of it.
        const unsigned long xid = running.on_main([&] { return running.desktop().x11_window("window"); });
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ::Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth));
        ASSERT_TRUE(XTranslateCoordinates(display, xid, root, 0, 0, &x, &y, &child));
        XCloseDisplay(display);
        {
            ChildProcess other(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}});
            ASSERT_TRUE(other.write("new cover " + std::to_string(x - 10) + " " + std::to_string(y - 10) + " " +
                                    std::to_string(width + 20) + " " + std::to_string(height + 20) + "\n"));
            ASSERT_TRUE(other.read_line().value_or("").starts_with("ok "));
            EXPECT_EQ(next_frame(), frame(false)) << "covered";
            EXPECT_TRUE(status_becomes(running, "waiting"));
            ASSERT_TRUE(other.write("close cover\n"));
            ASSERT_TRUE(other.read_line().value_or("").starts_with("ok "));
            EXPECT_EQ(next_frame(), frame(true)) << "uncovered";
            EXPECT_TRUE(status_becomes(running, "ready"));
        }

        // An http link goes nowhere; a 503 answer leaves the page where it is.
        ASSERT_TRUE(in_pane(running, "document.getElementById('plain').click(); return true;"));
        ASSERT_TRUE(in_pane(running, "location.href = '/broken'; return true;"));
        for (int i = 0; i < 250 && !editor_.asked("/broken"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(editor_.asked("/broken"));
        EXPECT_TRUE(status_becomes(running, "ready"));
        running.on_main([&] { running.handle().turn_loop_for(std::chrono::milliseconds(300)); });
        EXPECT_EQ(pane_url(running), kEditor + "p1?webmcp=1");
        EXPECT_EQ(in_pane(running, "return document.getElementById('notes') !== null;").value_or(nullptr), true);
        EXPECT_TRUE(shows(running, 300, 200, 0x00ff00));
        EXPECT_FALSE(editor_.asked("/projects/plain"));

        // Pop-ups: an https one opens outside once, an http one nowhere; the
        // pane stays where it is.
        ASSERT_TRUE(in_pane(running, "window.open('http://" WYND_MARLO_EDITOR_HOST "/projects/plain'); "
                                     "window.open('https://" WYND_MARLO_STAGING_HOST "/help'); return true;"));
        const std::string opened = R"(["gio","open","--","https://)" WYND_MARLO_STAGING_HOST R"(/help"])" "\n";
        std::string log;
        for (int i = 0; i < 250 && log != opened; ++i) {
            std::ifstream in(home_.path() / "opened.log");
            log.assign(std::istreambuf_iterator<char>(in), {});
            if (log != opened) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(log, opened);
        EXPECT_EQ(pane_url(running), kEditor + "p1?webmcp=1");

        // A download lands where the save panel said, through a hidden folder.
        const fs::path saved = home_.path() / "saved" / "kept notes.txt";
        fs::create_directories(saved.parent_path());
        ASSERT_TRUE(in_pane(running, "document.getElementById('notes').click(); return true;"));
        bool panel = false;
        for (int i = 0; i < 250 && !panel; ++i) {
            panel = running.on_main([&] { return running.desktop().answer_save_panel(saved.string()); }).has_value();
            if (!panel) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(panel) << "the save panel came";
        std::string written;
        for (int i = 0; i < 250; ++i) {
            std::ifstream file(saved);
            written.assign(std::istreambuf_iterator<char>(file), {});
            if (!written.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(written, "canvas notes\n");
        running.on_main([&] { running.handle().turn_loop_for(std::chrono::milliseconds(100)); });
        EXPECT_EQ(std::distance(fs::directory_iterator(saved.parent_path()), fs::directory_iterator()), 1)
            << "the hidden folder went";
        EXPECT_EQ(pane_url(running), kEditor + "p1?webmcp=1");

        // Its web process killed: unavailable; "reload" brings it back.
        std::set<pid_t> pane_processes;
        for (pid_t pid : web_processes())
            if (!before.contains(pid)) pane_processes.insert(pid);
        ASSERT_EQ(pane_processes.size(), 1u);
        ::kill(*pane_processes.begin(), SIGKILL);
        EXPECT_TRUE(status_becomes(running, "unavailable"));
        EXPECT_EQ(next_frame(), frame(false));
        ASSERT_TRUE(update(running, {{"mode", "reload"}, {"session", "s1"}}));
        EXPECT_TRUE(status_becomes(running, "ready"))
            << running.eval("window", "return window.__statuses.join();").value_or("?").dump();
        EXPECT_EQ(next_frame(), frame(true));
        EXPECT_TRUE(shows(running, 300, 200, 0x00ff00));
        stop(running);
    });
}

// Downloads the page asks for: a file it makes itself (a blob: address of
// its own https page behind a download link) and a response of a type no
// page shows, each saved byte for byte where the save panel said. Before
// them, a data: download link, a blob: address of an http page and a page
// of its own blob: address (no download asked) are refused: no panel, no
// alert, and the pane stays on its page.
TEST_F(GtkCanvas, ThePagesOwnDownloadsLandInTheChosenFileAndOtherBlobsOrDataAreRefused) {
    GtkApp app({.pages = {{"/window.html", {.body = HOST_PAGE}}}});
    ASSERT_TRUE(app.started()) << app.error();
    auto made = [](std::size_t length, unsigned factor, unsigned offset) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = char((i * factor + offset) % 256);
        return bytes;
    };
    app.run([&](GtkApp& running) {
        start(running);
        ASSERT_TRUE(open(running));
        ASSERT_TRUE(status_becomes(running, "ready"));
        const fs::path folder = home_.path() / "saved";
        fs::create_directories(folder);
        // The panel's offered name once it is up, answered with `path`.
        auto save_as = [&](const fs::path& path) -> std::optional<std::string> {
            for (int i = 0; i < 500; ++i) {
                auto name = running.on_main([&] { return running.desktop().save_panel_name(); });
                if (name) {
                    EXPECT_TRUE(running.on_main([&] { return running.desktop().answer_save_panel(path.string()); }));
                    return name;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return std::nullopt;
        };
        // The file once it is in place (it appears whole, by a rename).
        auto landed = [&](const fs::path& path) -> std::optional<std::string> {
            for (int i = 0; i < 500 && !fs::exists(path); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!fs::exists(path)) return std::nullopt;
            std::ifstream file(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        };

        ASSERT_TRUE(in_pane(running, "document.getElementById('data-export').click(); "
                                     "document.getElementById('plain-blob').click(); return true;"));
        ASSERT_TRUE(in_pane(running, "exportBoard(); return true;"));
        const fs::path board = folder / "my board.bin";
        EXPECT_EQ(save_as(board), "board.bin");
        const auto board_bytes = landed(board);
        ASSERT_TRUE(board_bytes) << "the export never landed";
        EXPECT_TRUE(*board_bytes == made(70000, 31, 7)) << board_bytes->size() << " bytes";

        ASSERT_TRUE(in_pane(running, "document.getElementById('binary').click(); return true;"));
        const fs::path binary = folder / "binary.bin";
        EXPECT_EQ(save_as(binary), "export.bin");
        const auto binary_bytes = landed(binary);
        ASSERT_TRUE(binary_bytes) << "the response never landed";
        EXPECT_TRUE(*binary_bytes == made(5000, 13, 1)) << binary_bytes->size() << " bytes";

        // Its own blob: page: the load starts, is refused, and leaves the
        // pane on its page, ready.
        ASSERT_TRUE(status_becomes(running, "ready"));
        const auto heard = running.eval("window", "return window.__statuses.length;");
        ASSERT_TRUE(heard);
        ASSERT_TRUE(in_pane(running, "openBoard(); return true;"));
        EXPECT_TRUE(running.wait_script("window", "return window.__statuses.length >= " +
                                                      std::to_string(heard->get<int>() + 2) + ";"));
        EXPECT_TRUE(status_becomes(running, "ready"));
        EXPECT_EQ(pane_url(running), kEditor + "p1?webmcp=1");

        running.on_main([&] { running.handle().turn_loop_for(std::chrono::milliseconds(100)); });
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"binary.bin", "my board.bin"})) << "the hidden folders went";
        EXPECT_TRUE(running.on_main([&] { return running.desktop().dialog_titles(); }).empty())
            << "no other panel and no alert";
        stop(running);
    });
}

TEST_F(GtkCanvas, ThePanesWebsiteDataOutlivesARestartScreenshot) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
        GtkApp app({.pages = {{"/window.html", {.body = HOST_PAGE}}}});
        ASSERT_TRUE(app.started()) << app.error();
        app.run([&](GtkApp& running) {
            start(running);
            ASSERT_TRUE(open(running));
            ASSERT_TRUE(status_becomes(running, "ready"));
            if (run == 0) {
                ASSERT_TRUE(in_pane(running, "localStorage.setItem('kept', 'yes'); return true;"));
            } else {
                EXPECT_EQ(in_pane(running, "return localStorage.getItem('kept');").value_or(nullptr), "yes");
                // The records are named after the registrable domain; removing
                // them takes the editor's data away.
                EXPECT_EQ(records(running), std::vector<std::string>{"marlo.test"});
                auto removed = std::make_shared<std::promise<void>>();
                running.on_main([&] { running.handle().facilities().pane_views.remove_records({"marlo.test"}, [removed] { removed->set_value(); }); });
                ASSERT_EQ(removed->get_future().wait_for(patience), std::future_status::ready);
                EXPECT_EQ(records(running), std::vector<std::string>{});
            }
            // The host page's own data is apart.
            EXPECT_EQ(running.eval("window", "return localStorage.getItem('kept');").value_or("?"), nullptr);
            stop(running);
        });
    }
    for (const char* base : {"data", "cache"}) {
        struct stat info {};
        // Under the application's folder there.
        fs::path folder;
        for (const auto& entry : fs::directory_iterator(home_.path() / base))
            if (fs::exists(entry.path() / "marlo-pane")) folder = entry.path() / "marlo-pane";
        SCOPED_TRACE(folder.string());
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}


// ---- the runtime's requests and sign-in, with the real runtime stand-in ----

// A fresh single-use ticket, so that no output can hold it by chance.
std::string fresh_ticket() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string ticket = "tk_";
    for (int i = 0; i < 16; ++i) ticket += "0123456789abcdef"[std::uint8_t(random.get()) % 16];
    return ticket;
}

// The window's page, as GtkCanvas's, also calling the page command.
const char* CALLING_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;background:#ff0000}</style><script>
window.__statuses = [];
window.addEventListener('wynd:marlo-pane', function (e) { window.__statuses.push(e.detail.status); });
window.focusBlock = async function (nodeId) {
  try { return { ok: await window.__WYND_SHELL__.invoke('marlo_pane_focus', { session: 's1', nodeId: nodeId }) }; }
  catch (e) { return { err: String(e && e.message !== undefined ? e.message : e) }; }
};
</script></head><body></body></html>)";

// The pane on the GTK desktop with the runtime stand-in over real pipes: the
// runtime's `marloPane.*` requests come through the desktop's reader and
// capability router; the lines the desktop wrote to the runtime are read
// from the stand-in's record.
class GtkCanvasRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
        ASSERT_TRUE(dispatch::register_all_commands());
        options_.pages["/window.html"] = {.body = CALLING_PAGE};
        options_.invoke = commands(binding_);
        // The command's own surface check decides; the grant table of this
        // build's channel leaves the canvas commands out.
        options_.access_check = shell::AccessCheck([](const shell::InvokeRequest&) { return std::nullopt; });
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    void start(GtkApp& running) {
        binding_->bind(running.handle());
        running.on_main([&] {
            running.handle().manage<Restart>();
            running.handle().manage<Lifecycle>(app_lifecycle());
            running.handle().manage<update_enforcement::Enforcement>();
        });
        auto launched = standin_.launch(reply_routes(running.handle()));
        ASSERT_TRUE(launched) << launched.error();
        auto ready = PendingHost(std::move(*launched)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto created = Desktop::create(std::move(*ready));
        ASSERT_TRUE(created) << created.error();
        std::shared_ptr<Desktop> desktop(std::move(*created));
        running.on_main([&] {
            running.handle().manage_shared<Desktop>(desktop);
            running.desktop().use_test_network(editor_.network());
        });
        running.open("window", running.page_url("/window.html"));
        ASSERT_TRUE(running.wait_loaded("window", running.page_url("/window.html")));
    }
    void stop(GtkApp& running) {
        running.on_main([&] { marlo_pane::mac::shutdown(running.handle()); });
    }

    // The runtime asks: the stand-in writes the native line.
    void ask(GtkApp& running, const std::string& id, const std::string& fields) {
        send_host_line(running.handle(), Json{{"type", "test-send"},
                                              {"lines", {R"({"type":"native","id":")" + id + R"(",)" + fields + "}"}}}
                                             .dump());
    }
    // Every line the runtime read, once there are `count` (or after `patience`).
    std::vector<std::string> heard(std::size_t count = 0) { return standin_.received(count); }
    // The outcome of the native request `id` as the runtime read it, once it
    // came; "" when none came.
    std::string outcome(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (std::size_t count = 1; std::chrono::steady_clock::now() < deadline; ++count) {
            auto lines = heard(count);
            for (const auto& line : lines) {
                auto value = OrderedJson::parse(line, nullptr, false);
                if (value.is_object() && value.value("type", "") == "native-result" && value.value("id", "") == id)
                    return value["outcome"].dump();
            }
            count = lines.size();
        }
        return "";
    }
    // The canvas frames the runtime read so far, of `type`, once there are
    // `count` (or after `patience`).
    std::vector<std::string> frames(const std::string& type, std::size_t count) {
        std::vector<std::string> found;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (std::size_t wanted = 1; std::chrono::steady_clock::now() < deadline; ++wanted) {
            auto lines = heard(wanted);
            found.clear();
            for (const auto& line : lines) {
                auto value = Json::parse(line, nullptr, false);
                if (value.is_object() && value.value("type", "") == type) found.push_back(line);
            }
            if (found.size() >= count) break;
            wanted = lines.size();
        }
        return found;
    }

    const std::string ticket_ = fresh_ticket();
    TempDir home_{"wynd-canvas"};
    FakeEditor editor_{ticket_};
    StandinRun standin_{"native"};
    std::shared_ptr<AppBinding> binding_ = std::make_shared<AppBinding>();
    GtkAppOptions options_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const std::string kShownFrame = R"({"session":"s1","target":{"cardId":"c1","conversationId":"v1","url":")" + kEditor;
const std::string kTarget = R"({"cardId":"c1","conversationId":"v1","url":")" + kEditor + R"(p1"})";

TEST_F(GtkCanvasRuntime, TheRuntimesToolsAndReadsAndThePagesFocusReachTheEditorsRegistryScreenshot) {
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        start(running);
        ASSERT_TRUE(open_pane(running));
        ASSERT_TRUE(status_becomes(running, "ready"));
        ASSERT_TRUE(shows(running, 300, 200, 0x00ff00)) << "the canvas is shown";

        // The runtime's tool requests: only the canvas tools, in the
        // registry's order; a call goes to the registry with the pane's
        // project as the expected one.
        struct Case {
            std::string request;
            std::string outcome;
        };
        const std::string schema = R"({"type":"object","properties":{"ids":{"type":"array"})";
        const std::string canvas = R"({"description":"The canvas.","inputSchema":)" + schema +
                                   R"(,"expected_project_id":{"type":"string"}}},"name":"marlo_get_canvas"})";
        const std::vector<Case> cases = {
            {R"({"action":"catalog"})",
             R"({"Ok":{"tools":[)" + canvas + R"(,{"description":"Focus nodes.","inputSchema":)" + schema +
                 R"(,"duration_ms":{"type":"number"}}},"name":"marlo_focus_nodes"},{"description":"Node details.","inputSchema":)" +
                 schema + R"(}},"name":"marlo_get_node_details"}]}})"},
            {R"({"action":"list"})", R"({"Ok":{"tools":["marlo_get_canvas","marlo_focus_nodes","marlo_get_node_details"]}})"},
            {R"({"action":"describe","name":"marlo_get_canvas"})", R"({"Ok":)" + canvas + "}"},
            {R"({"action":"describe","name":"other_tool"})", R"({"Ok":{"unavailable":true}})"},
            {R"({"action":"call","name":"marlo_get_canvas","arguments":{"ids":["a"],"expected_project_id":"p2"}})",
             R"({"Ok":{"isError":true,"payload":{"error":"Use the MARLO project open in this editor.","ok":false}}})"},
            {R"({"action":"call","name":"marlo_get_canvas","arguments":{"ids":["a"]}})",
             R"({"Ok":{"isError":false,"payload":{"ok":true,"project_id":"p1","got":{"ids":["a"],"expected_project_id":"p1"}}}})"},
        };
        int n = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.request);
            const std::string id = "tools-" + std::to_string(++n);
            ask(running, id, R"("operation":"marloPane.tools","session":"s1","target":)" + kTarget +
                                 R"(,"request":)" + c.request);
            EXPECT_EQ(outcome(id), c.outcome);
        }

        // A read: the outputs of the asked nodes, in the editor's order.
        ask(running, "read", R"("operation":"marloPane.readNodes","session":"s1","nodeIds":["b","a"])");
        EXPECT_EQ(outcome("read"), R"({"Ok":[{"node_id":"b","output":{"asset_id":"asset-b","url":"https://cdn.test/b"}},)"
                                   R"({"node_id":"a","output":{"asset_id":"asset-a","url":"https://cdn.test/a"}}]})");

        // The page's focus: moved, not yet possible, refused; a block id the
        // command refuses never reaches the editor.
        const std::vector<std::pair<std::string, Json>> focus = {
            {"n1", Json{{"ok", true}}},
            {"n-later", Json{{"ok", nullptr}}},
            {"n2", Json{{"ok", false}}},
            {std::string(129, 'x'), Json{{"err", "Open a valid MARLO block."}}},
        };
        for (const auto& [node, reply] : focus) {
            SCOPED_TRACE(node);
            EXPECT_EQ(running.eval("window", "return await window.focusBlock('" + node + "');").value_or("no reply"), reply);
        }

        // What reached the registry, in order: the call made past the
        // project guard, the read and the three focus calls.
        auto calls = editor_.reports("call", 5);
        std::vector<std::string> texts;
        for (const auto& call : calls) texts.push_back(call.dump());
        EXPECT_EQ(texts, (std::vector<std::string>{
                             R"({"name":"marlo_get_canvas","arguments":{"ids":["a"],"expected_project_id":"p1"}})",
                             R"({"name":"marlo_get_node_details","arguments":{"ids":["b","a"]}})",
                             R"({"name":"marlo_focus_nodes","arguments":{"duration_ms":250,"ids":["n1"]}})",
                             R"({"name":"marlo_focus_nodes","arguments":{"duration_ms":250,"ids":["n-later"]}})",
                             R"({"name":"marlo_focus_nodes","arguments":{"duration_ms":250,"ids":["n2"]}})",
                         }));
        stop(running);
    });
}


TEST_F(GtkCanvasRuntime, TheTicketSignsThePaneInAndSignOutClearsOnlyThePanesSiteScreenshot) {
    StderrCapture errors;
    const std::string ask_frame = R"({"session":"s1","type":"marlo-pane-sign-in"})";
    GtkApp app(options_);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        start(running);
        // A shell window (hidden, not to cover the pane's) on another site
        // of the same registrable domain, with data of its own.
        running.open("other", "https://ui.marlo.test/", false);
        ASSERT_TRUE(running.wait_loaded("other", "https://ui.marlo.test/"));
        ASSERT_EQ(running.eval("other", "localStorage.setItem('kept', 'yes'); return location.host;").value_or(nullptr),
                  "ui.marlo.test");

        // The editor sends the pane to its sign-in page: the runtime is
        // asked once, and the pane stays hidden meanwhile.
        ASSERT_TRUE(open_pane(running, "guarded-p1"));
        EXPECT_EQ(frames("marlo-pane-sign-in", 1), std::vector<std::string>{ask_frame});
        EXPECT_TRUE(shows(running, 300, 200, 0xff0000)) << "the sign-in page is not shown";

        // The runtime's ticket reaches the editor's sign-in library; the
        // canvas reloads signed in and shows.
        ask(running, "in", R"("operation":"marloPane.signIn","session":"s1","ticket":")" + ticket_ +
                               R"(","origin":"https://)" WYND_MARLO_EDITOR_HOST R"(")");
        EXPECT_EQ(outcome("in"), R"({"Ok":null})");
        EXPECT_EQ(editor_.reports("ticket"), std::vector<OrderedJson>{"expected"});
        EXPECT_EQ(editor_.reports("active"), std::vector<OrderedJson>{"sess_1"});
        ASSERT_TRUE(status_becomes(running, "ready"));
        EXPECT_TRUE(shows(running, 300, 200, 0x00ff00));
        EXPECT_EQ(pane_url(running), kEditor + "guarded-p1?webmcp=1");
        EXPECT_EQ(frames("marlo-pane", 1),
                  std::vector<std::string>{kShownFrame + R"(guarded-p1"},"type":"marlo-pane"})"});
        ASSERT_TRUE(in_pane(running, "localStorage.setItem('mine', 'yes'); return true;"));
        const auto before = records(running);
        EXPECT_TRUE(std::ranges::find(before, "marlo.test") != before.end()) << ::testing::PrintToString(before);

        // Signing out removes the editor's site from the pane's store: the
        // pane reloads signed out and asks again; the shell window's data
        // of the same registrable domain stays.
        ask(running, "out", R"("operation":"marloPane.signOut","origin":"https://)" WYND_MARLO_EDITOR_HOST R"(")");
        EXPECT_EQ(outcome("out"), R"({"Ok":null})");
        EXPECT_EQ(frames("marlo-pane-sign-in", 2), (std::vector<std::string>{ask_frame, ask_frame}));
        EXPECT_EQ(in_pane(running, "return [location.pathname, localStorage.getItem('mine')];").value_or(nullptr),
                  (Json{"/sign-in", nullptr}));
        EXPECT_EQ(running.eval("other", "return localStorage.getItem('kept');").value_or(nullptr), "yes");
        stop(running);
    });

    // No output of the run holds the ticket: not the lines the desktop
    // wrote to the runtime (the test's own instruction to send it aside),
    // the runtime's log, the desktop's standard error or the editor's output.
    auto holds = [&](const std::string& text) { return text.find(ticket_) != std::string::npos; };
    for (const auto& line : heard())
        if (line.find("\"test-send\"") == std::string::npos) EXPECT_FALSE(holds(line)) << "the runtime read it";
    std::ifstream log(standin_.log());
    EXPECT_FALSE(holds(std::string(std::istreambuf_iterator<char>(log), {}))) << "runtime.log";
    EXPECT_FALSE(holds(errors.text())) << "standard error";
    for (const auto& line : editor_.lines()) EXPECT_FALSE(holds(line)) << "the editor's output";
}


TEST_F(GtkCanvasRuntime, ASignOutBeforeAnyPaneClearsTheStoredSiteAndTheStoreStaysOnDiskScreenshot) {
    const std::vector<std::string> steps = {"the pane keeps data", "signed out before any pane", "after a restart"};
    for (std::size_t run = 0; run < steps.size(); ++run) {
        SCOPED_TRACE(steps[run]);
        GtkApp app(options_);
        ASSERT_TRUE(app.started()) << app.error();
        app.run([&](GtkApp& running) {
            start(running);
            if (run == 1) {
                const std::string id = "out-" + std::to_string(run);
                ask(running, id, R"("operation":"marloPane.signOut","origin":"https://)" WYND_MARLO_EDITOR_HOST R"(")");
                EXPECT_EQ(outcome(id), R"({"Ok":null})");
                // The removal ends unannounced when there is no pane.
                auto stored = [&] {
                    const auto names = records(running);
                    return std::ranges::find(names, "marlo.test") != names.end();
                };
                for (int i = 0; i < 200 && stored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
                EXPECT_FALSE(stored());
            }
            ASSERT_TRUE(open_pane(running));
            ASSERT_TRUE(status_becomes(running, "ready"));
            ASSERT_TRUE(shows(running, 300, 200, 0x00ff00));
            const Json kept = in_pane(running, "return [localStorage.getItem('kept'), localStorage.getItem('again')];")
                                  .value_or("no answer");
            if (run == 0) {
                ASSERT_TRUE(in_pane(running, "localStorage.setItem('kept', 'yes'); return true;"));
            } else if (run == 1) {
                // The sign-out reached the store on disk; the pane's data
                // from now on is kept there too.
                EXPECT_EQ(kept, (Json{nullptr, nullptr}));
                ASSERT_TRUE(in_pane(running, "localStorage.setItem('again', 'yes'); return true;"));
            } else {
                EXPECT_EQ(kept, (Json{nullptr, "yes"}));
            }
            stop(running);
        });
    }
}

}  // namespace
}  // namespace wynd::testing
