// The annotated screenshot on the GTK desktop under Xvfb: the X server's
// picture of the overlay's display shows another client's window and the
// main window, never the overlay, with the drawing blended over it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <X11/Xlib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "common/temp_dir.hpp"
#include "displays/displays.hpp"
#include "gtk/support/gtk_app.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"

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
    // Transparent, with a half-transparent white square at the top-left.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 0);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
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

TEST(GtkAnnotation, TheScreenshotShowsOtherClientsAndTheMainWindowButNeverTheOverlay) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    TempDir home("wynd-gtk-annotation");
    const char* old_cache = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> kept_cache = old_cache ? std::optional<std::string>(old_cache) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    struct RestoreCache {
        const std::optional<std::string>& kept;
        ~RestoreCache() {
            if (kept) ::setenv("XDG_CACHE_HOME", kept->c_str(), 1);
            else ::unsetenv("XDG_CACHE_HOME");
        }
    } restore_cache{kept_cache};
    BlueClient blue;

    ASSERT_TRUE(dispatch::register_all_commands());
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", kGreen, ""};
    options.pages["/overlay.html"] = {"text/html; charset=utf-8", kRed, ""};
    options.invoke = commands(binding);
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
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
        std::this_thread::sleep_for(std::chrono::milliseconds(800));  // painted and mapped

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
        EXPECT_EQ((*answer)["heard"], (Json::array({"event", "reply"})));
        const Json& record = (*answer)["record"];
        EXPECT_EQ(record["scale"], 1.0);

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
    });
}

}  // namespace
}  // namespace wynd::testing
