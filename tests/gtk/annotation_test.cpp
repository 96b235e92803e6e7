// The annotated screenshot on the GTK desktop under Xvfb: the X server's
// picture of the overlay's display shows another client's window and the
// main window, never the overlay, with the drawing blended over it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <X11/Xlib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/fresh_process.hpp"
#include "gtk/support/gtk_app.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"

#undef Status

namespace wynd::testing {
namespace {

// Run as another client (this program started again with the variable
// set): maps a blue window at 700, 100 of 300 x 300 and waits to be ended.
const bool kBlueClient = [] {
    if (std::getenv("WYND_TEST_BLUE_WINDOW") == nullptr) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) ::_exit(2);
    const int screen = DefaultScreen(display);
    ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 700, 100, 300, 300, 0, 0, 0x0000ff);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed where asked, with or without a window manager
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    for (;;) ::pause();
}();

class BlueClient {
public:
    BlueClient() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("WYND_TEST_BLUE_WINDOW", "1", 1);
            ::execl("/proc/self/exe", "blue-client", static_cast<char*>(nullptr));
            ::_exit(3);
        }
    }
    ~BlueClient() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

constexpr const char* kGreen = R"(<!doctype html><body style="margin:0;background:#00ff00"></body>)";
constexpr const char* kRed = R"(<!doctype html><body style="margin:0;background:#ff0000"></body>)";

std::vector<std::uint8_t> drawing_png(int width, int height) {
    // Transparent, with a half-transparent white square from 50 to 200 on
    // both axes.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 0);
    for (int y = 50; y < 200 && y < height; ++y)
        for (int x = 50; x < 200 && x < width; ++x) {
            auto* p = &pixels[(std::size_t(y) * width + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = 128;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

struct Counts {
    std::size_t blue = 0, green = 0, red = 0, blended = 0;
};

// Where the annotation's pictures are written: a cache folder of the test's
// own, the variable put back afterwards.
class OwnCache {
public:
    explicit OwnCache(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) kept_ = old;
        ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    }
    ~OwnCache() {
        if (kept_) ::setenv("XDG_CACHE_HOME", kept_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
    }

private:
    std::optional<std::string> kept_;
};

// The whole capture through the real bridge from the overlay's page, on the
// display the process uses: another client's blue window, `window` green,
// the overlay red under a drawing whose half-transparent white square (50 to
// 200 points on both axes) lies over `window`. Answers the page's record and
// whether the event came before the reply.
struct Captured {
    Json record;
    Json heard;
};

std::optional<Captured> capture_through_the_overlay(double expected_scale) {
    std::optional<Captured> out;
    if (!dispatch::register_all_commands()) {
        ADD_FAILURE() << "the commands could not be registered";
        return out;
    }
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", kGreen, ""};
    options.pages["/overlay.html"] = {"text/html; charset=utf-8", kRed, ""};
    options.invoke = commands(binding);
    GtkApp app(options);
    if (!app.started()) {
        ADD_FAILURE() << app.error();
        return out;
    }
    binding->bind(app.handle());
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/window.html"));
        app.open("overlay", app.page_url("/overlay.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
        ASSERT_TRUE(app.wait_loaded("overlay", app.page_url("/overlay.html")));
        app.on_main([&] {
            (void)app.desktop().set_window_frame("window", {0, 0, 400, 400});
            (void)app.desktop().set_window_frame("overlay", {300, 300, 400, 400});
            app.handle().manage<displays::Displays>();
            **app.handle().state<displays::Displays>().registry.lock() =
                displays::registry::Registry{}.update(displays::macos::displays(app.handle()).value());
        });
        // Mapped (under a window manager once it has handled the map
        // request), then painted: two animation frames of each page.
        Display* probe = XOpenDisplay(nullptr);
        ASSERT_NE(probe, nullptr);
        for (const char* label : {"window", "overlay"}) {
            const unsigned long xid = app.on_main([&] { return app.desktop().x11_window(label); });
            bool viewable = false;
            for (auto until = std::chrono::steady_clock::now() + patience;
                 !viewable && std::chrono::steady_clock::now() < until;) {
                XWindowAttributes attributes{};
                viewable = XGetWindowAttributes(probe, xid, &attributes) && attributes.map_state == IsViewable;
                if (!viewable) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(viewable) << label << " was never mapped";
            ASSERT_TRUE(app.eval(label, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                                        "return true;"));
        }
        XCloseDisplay(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        auto bounds = app.on_main([&] { return displays::frame_bounds(app.handle(), "overlay"); });
        ASSERT_TRUE(bounds) << bounds.error();
        const auto png = drawing_png(int(bounds->width), int(bounds->height));
        const std::string script =
            "const bytes = Uint8Array.from(atob('" + base::base64_encode(std::string(png.begin(), png.end())) +
            "'), c => c.charCodeAt(0));"
            "const heard = [];"
            "const stop = await window.__WYND_SHELL__.listen('wynd:annotation-captured', () => heard.push('event'));"
            "try { const record = await window.__WYND_SHELL__.invoke('annotation_capture', bytes);"
            "      heard.push('reply'); return {record, heard}; }"
            "catch (e) { return {error: e}; } finally { await stop(); }";
        auto answer = app.eval("overlay", script, std::chrono::seconds(30));
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_TRUE(answer->contains("record")) << answer->dump();
        EXPECT_EQ((*answer)["record"]["scale"], expected_scale);
        out = Captured{(*answer)["record"], (*answer)["heard"]};
    });
    return out;
}

TEST(GtkAnnotation, TheScreenshotShowsOtherClientsAndTheMainWindowButNeverTheOverlay) {
    WYND_SKIP_WITHOUT_DISPLAY();
    TempDir home("wynd-gtk-annotation");
    OwnCache cache(home.path() / "cache");
    BlueClient blue;
    auto captured = capture_through_the_overlay(1.0);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->heard, (Json::array({"event", "reply"})));
    const Json& record = captured->record;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, record["path"].get<std::string>().c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, std::uint32_t(record["width"].get<std::uint32_t>()));
    Counts counts;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        if (r < 40 && g < 40 && b > 215) ++counts.blue;
        if (r < 40 && g > 215 && b < 40) ++counts.green;
        if (r > 215 && g < 40 && b < 40) ++counts.red;
        if (r > 100 && r < 160 && g > 215 && b > 100 && b < 160) ++counts.blended;  // white over green
    }
    EXPECT_GT(counts.blue, 10000u);
    EXPECT_GT(counts.green, 10000u);
    EXPECT_EQ(counts.red, 0u);
    EXPECT_GT(counts.blended, 1000u);
}

// The same capture on an X server of the test's own at 3024 x 1964 pixels
// with GDK_SCALE=2, bare and under openbox. The screens, the capture's
// displays and the windows are all in points (1512 x 982): a screens list in
// pixels finds no display to capture. The saved file is read by Pillow, as
// another program would read it.
class GtkAnnotationScaled : public ::testing::TestWithParam<bool> {};

TEST_P(GtkAnnotationScaled, TheScreenshotAtScaleTwoIsTheWholeDisplayInPixels) {
    const bool managed = GetParam();
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/python3"})
        if (!std::filesystem::exists(program)) GTEST_SKIP() << "needs " << program;
    if (managed && !std::filesystem::exists("/usr/bin/openbox")) GTEST_SKIP() << "needs openbox";
    RUN_IN_A_FRESH_PROCESS();
    ChildProcess server(ChildProcess::Options{
        .argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "3024x1964x24", "-nolisten", "tcp"}});
    auto number = server.read_line(std::chrono::seconds(10));
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string display = ":" + *number;
    ScopedEnv on_display("DISPLAY", display);
    std::optional<ChildProcess> manager;
    if (managed) {
        manager.emplace(ChildProcess::Options{.argv = {"/usr/bin/openbox", "--sm-disable"}});
        Display* probe = XOpenDisplay(nullptr);
        ASSERT_NE(probe, nullptr);
        bool running = false;
        for (auto until = std::chrono::steady_clock::now() + patience; !running && std::chrono::steady_clock::now() < until;) {
            running = XGetSelectionOwner(probe, XInternAtom(probe, "WM_S0", False)) != 0;
            if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(probe);
        ASSERT_TRUE(running) << "openbox did not start";
    }
    TempDir home("wynd-gtk-annotation-scaled");
    OwnCache cache(home.path() / "cache");
    BlueClient blue;
    // Read when GTK opens the display: this test runs in a process of its own.
    std::optional<ScopedEnv> scale_two(std::in_place, "GDK_SCALE", "2");
    auto captured = capture_through_the_overlay(2.0);
    scale_two.reset();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->heard, (Json::array({"event", "reply"})));
    const Json& record = captured->record;
    EXPECT_EQ(record["width"], 3024);
    EXPECT_EQ(record["height"], 1964);
    for (auto [key, value] : {std::pair{"x", 0}, {"y", 0}, {"width", 1512}, {"height", 982}})
        EXPECT_EQ(record["bounds"][key], value) << key;

    const auto script = home.path() / "count.py";
    {
        std::ofstream out(script);
        out << "import json, sys\n"
               "from PIL import Image\n"
               "image = Image.open(sys.argv[1])\n"
               "counts = {'blue': 0, 'green': 0, 'red': 0, 'blended': 0}\n"
               "for r, g, b, *rest in image.convert('RGBA').getdata():\n"
               "    if r < 40 and g < 40 and b > 215: counts['blue'] += 1\n"
               "    if r < 40 and g > 215 and b < 40: counts['green'] += 1\n"
               "    if r > 215 and g < 40 and b < 40: counts['red'] += 1\n"
               "    if 100 < r < 160 and g > 215 and 100 < b < 160: counts['blended'] += 1\n"
               "print(json.dumps({'size': list(image.size), 'mode': image.mode, 'counts': counts}))\n";
    }
    ChildProcess python(ChildProcess::Options{
        .argv = {"/usr/bin/python3", script.string(), record["path"].get<std::string>()}});
    auto line = python.read_line(std::chrono::seconds(120));
    ASSERT_TRUE(line) << "Pillow gave no answer";
    const Json decoded = Json::parse(*line);
    EXPECT_EQ(decoded["size"], Json::array({3024, 1964}));
    EXPECT_EQ(decoded["mode"], "RGBA");
    const Json& counts = decoded["counts"];
    EXPECT_GT(counts["blue"].get<std::size_t>(), 4 * 10000u) << decoded.dump();
    EXPECT_GT(counts["green"].get<std::size_t>(), 4 * 10000u) << decoded.dump();
    EXPECT_EQ(counts["red"], 0) << decoded.dump();
    // The 150-point square, stretched to 300 x 300 pixels over `window`.
    EXPECT_GT(counts["blended"].get<std::size_t>(), 4 * 10000u) << decoded.dump();
}

INSTANTIATE_TEST_SUITE_P(BareAndManaged, GtkAnnotationScaled, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("UnderOpenbox") : std::string("Bare");
                         });

}  // namespace
}  // namespace wynd::testing
