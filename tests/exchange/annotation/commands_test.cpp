// The annotation commands through the whole bridge (grant check, update
// gate, dispatcher) on the headless desktop, with its screen capture as the
// system, and the screenshot conversion on pictures the desktop hands over.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <png.h>
#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/installed_clock.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "exchange/annotate/image.hpp"
#include "exchange/annotation/annotation.hpp"
#include "exchange/annotation/lease.hpp"
#include "exchange/annotation/screenshot/screenshot.hpp"
#include "exchange/annotation/support/pictures.hpp"
#include "interface/skin/preference.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::annotation {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using platform::SystemRect;

const std::string OVERLAY_PAGE = "wynd-page://localhost/overlay.html";
const std::string WINDOW_PAGE = "wynd-page://localhost/window.html";

class Env {
public:
    Env(const char* name, std::string value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

platform::Screen screen(std::uint32_t number, SystemRect frame, double scale) {
    platform::Screen s;
    s.number = number;
    s.frame = frame;
    s.visible_frame = frame;
    s.scale = scale;
    return s;
}

// A primary display of 1512 x 982 points at scale 2 with a second one above
// it, the windows `overlay`, `window` and `main-2`, the display state with
// the overlay on the primary display, and the cache in a temporary folder.
struct AnnotationApp {
    testing::TempDir dir{"wynd-annotation"};
    Env home{"HOME", (dir.path() / "home").string()};
    Env cache{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;

    AnnotationApp() {
        CAPTURING.store(false);
        screen_recording::MUTATION.store(0);
        screen_recording::RESTART_REQUIRED.store(0);
        EXPECT_TRUE(dispatch::register_all_commands());
        auto binding = std::make_shared<AppBinding>();
        auto table = std::shared_ptr<const context::GrantTable>(&context::builtin_grant_table(),
                                                                [](const context::GrantTable*) {});
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        shell::Builder builder;
        builder.invoke_handler(commands(binding));
        builder.access_check(context::make_access_check(table));
        auto built = builder.build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
        binding->bind(*app);
        desktop->screens().set({screen(1, {0, 0, 1512, 982}, 2), screen(2, {0, 982, 1920, 1080}, 1)});
        for (auto [label, url] : {std::pair{"overlay", OVERLAY_PAGE}, {"window", WINDOW_PAGE},
                                  {"main-2", WINDOW_PAGE}}) {
            shell::WindowConfig config;
            config.label = label;
            config.url = url;
            config.visible = true;
            if (!app->create_window(config)) throw std::runtime_error("window");
        }
        app->manage<displays::Displays>();
        **app->state<displays::Displays>().registry.lock() =
            displays::registry::Registry{}.update(displays::macos::displays(*app).value());
    }

    // The reply as the page gets it: {"ok":…} or {"err":…}.
    Json call(const std::string& command, shell::Body body, const std::string& window = "overlay",
              const std::string& url = OVERLAY_PAGE) {
        auto reply = desktop->invoke(window, url, command, std::move(body), {}, std::chrono::seconds(60));
        if (!reply) return Json{{"no reply", reply.error()}};
        const auto& answer = std::get<Json>(reply->body);
        return Json{{reply->ok ? "ok" : "err", answer}};
    }

    void listen(const std::string& window) {
        (void)desktop->invoke(window, "", "shell:event|listen",
                              Json{{"event", std::string(CAPTURED_EVENT)}, {"handler", 1}});
    }

    // Whether `window` received the captured event since the last look.
    bool heard_captured(const std::string& window) {
        desktop->turn_loop_for(std::chrono::milliseconds(20));
        for (const auto& entry : desktop->take_evaluations(window))
            if (entry.value("event", "") == CAPTURED_EVENT) return true;
        return false;
    }

    fs::path annotations() const { return dir.path() / "cache" / "com.wynd.desktop" / "annotations"; }
    std::size_t files() const {
        if (!fs::exists(annotations())) return 0;
        return std::size_t(std::distance(fs::directory_iterator(annotations()), fs::directory_iterator()));
    }
};

shell::Bytes bytes(std::vector<std::uint8_t> v) { return shell::Bytes(v.begin(), v.end()); }

Json failure(const char* kind, const std::string& message) { return Json{{"err", {{"kind", kind}, {"message", message}}}}; }

// A drawing of the display's point size: transparent but for an opaque red
// top-left pixel.
shell::Bytes drawing() {
    auto image = testing::filled(1512, 982, 0);
    image.pixels[0] = 255;
    image.pixels[3] = 255;
    return bytes(testing::png_of(image));
}

TEST(AnnotationCapture, SavesTheDrawingOverTheDisplayAtItsPixelScale) {
    AnnotationApp t;
    t.desktop->screen_capture().set_fill(0x0000ffff);  // the screen is blue
    t.listen("overlay");
    ASSERT_EQ(t.call("annotation_check", Json::object()), (Json{{"ok", true}}));

    auto reply = t.call("annotation_capture", drawing());
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const Json& record = reply["ok"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "width", "height", "bounds", "scale"}));
    EXPECT_EQ(record["width"], 3024);
    EXPECT_EQ(record["height"], 1964);
    EXPECT_EQ(record["bounds"], (Json{{"x", 0.0}, {"y", 0.0}, {"width", 1512.0}, {"height", 982.0}}));
    EXPECT_EQ(record["scale"], 2.0);
    EXPECT_TRUE(t.heard_captured("overlay"));

    auto saved = testing::read_png_file(record["path"].get<std::string>());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->image.width, 3024u);
    const auto& px = saved->image.pixels;
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{255, 0, 0, 255}));
    const std::size_t far = (std::size_t(1000) * 3024 + 2000) * 4;
    EXPECT_EQ((std::vector<int>{px[far], px[far + 1], px[far + 2], px[far + 3]}), (std::vector<int>{0, 0, 255, 255}));

    // The screenshot left this process out, kept the main window, no cursor.
    auto shots = t.desktop->screen_capture().screenshots();
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_EQ(shots[0].filter.excluded.size(), 1u);
    EXPECT_EQ(shots[0].filter.excluded[0].pid, ::getpid());
    ASSERT_EQ(shots[0].filter.excepted.size(), 1u);
    EXPECT_EQ(shots[0].filter.excepted[0].number,
              t.desktop->native_windows().attributes("window")->number);
    EXPECT_FALSE(shots[0].configuration.shows_cursor);
}

TEST(AnnotationCapture, RefusesCallersAndStatesWithTheirFailure) {
    struct Case {
        const char* what;
        std::function<void(AnnotationApp&)> arrange;
        std::string command;
        shell::Body body;
        std::string window;
        Json expected;  // the whole reply; empty: any error
    };
    const Case cases[] = {
        {"the remote interface in use",
         [](AnnotationApp& t) {
             t.app->manage<skin::Experimental>(t.dir.path() / "ui.json", skin::State{}, "", std::nullopt);
             **t.app->state<skin::Experimental>().current.lock() = true;
         },
         "annotation_capture", drawing(), "overlay", failure("access", "Annotation requires Lantern.")},
        {"the remote interface switched on",
         [](AnnotationApp& t) {
             skin::State on;
             on.active = true;
             t.app->manage<skin::Experimental>(t.dir.path() / "ui.json", on, "", std::nullopt);
         },
         "annotation_save", drawing(), "overlay", failure("access", "Annotation requires Lantern.")},
        {"a window that is no render frame", {}, "annotation_check", Json::object(), "main-2",
         failure("access", "Not a Lantern frame")},
        {"the main window", {}, "annotation_capture", drawing(), "window",
         failure("access", "Capture must originate from the drawing overlay.")},
        {"a JSON body", {}, "annotation_capture", Json::array({137, 80, 78, 71}), "overlay",
         failure("input", "Expected transparent drawing PNG bytes.")},
        {"a JPEG drawing", {}, "annotation_capture", bytes(testing::jpeg_bytes()), "overlay",
         failure("input", "The drawing could not be read.")},
        {"a PNG claiming 100,000 x 100,000", {}, "annotation_capture",
         bytes(testing::png_header_only(100'000, 100'000)), "overlay",
         failure("input", "The drawing could not be read.")},
        {"Screen Recording missing",
         [](AnnotationApp& t) { t.desktop->privacy().set_screen_capture_allowed(false); }, "annotation_capture",
         drawing(), "overlay",
         failure("permission",
                 "Screen Recording access is not granted. Open Wynd preferences to enable access for this application.")},
        {"the display gone",
         [](AnnotationApp& t) {
             t.desktop->screen_capture().set_content(platform::ShareableContent{{}, {{::getpid(), "Wynd"}}, {}});
         },
         "annotation_capture", drawing(), "overlay",
         failure("target", "The annotation display is no longer available.")},
        {"no overlay display in the registry",
         [](AnnotationApp& t) {
             **t.app->state<displays::Displays>().registry.lock() = displays::registry::Registry{};
         },
         "annotation_capture", drawing(), "overlay", failure("access", "No display is connected")},
        {"a system error of the capture",
         [](AnnotationApp& t) {
             t.desktop->screen_capture().set_picture(
                 platform::CaptureError{std::string(capture_error::STREAM_ERROR_DOMAIN), -3801, "Declined."});
         },
         "annotation_capture", drawing(), "overlay",
         Json{{"err",
               {{"kind", "permission"},
                {"message", "Declined."},
                {"domain", capture_error::STREAM_ERROR_DOMAIN},
                {"code", -3801}}}}},
        {"a foreign page", {}, "annotation_capture", drawing(), "overlay", Json()},
        {"save of a JSON body", {}, "annotation_save", Json::array({1, 2}), "overlay",
         failure("input", "Expected annotated PNG bytes.")},
        {"save of a JPEG", {}, "annotation_save", bytes(testing::jpeg_bytes()), "overlay",
         failure("input", "The annotated output could not be read.")},
    };
    for (const auto& c : cases) {
        AnnotationApp t;
        if (c.arrange) c.arrange(t);
        const std::string url = std::string(c.what) == "a foreign page" ? "https://example.com/" : 
                                (c.window == "overlay" ? OVERLAY_PAGE : WINDOW_PAGE);
        auto reply = t.call(c.command, c.body, c.window, url);
        if (c.expected.is_null()) EXPECT_TRUE(reply.contains("err")) << c.what << ": " << reply.dump();
        else EXPECT_EQ(reply, c.expected) << c.what;
        EXPECT_EQ(t.files(), 0u) << c.what;
        EXPECT_FALSE(CAPTURING.load()) << c.what << " left the lease taken";
    }
}

TEST(AnnotationCapture, TheMainWindowPassesTheCheck) {
    AnnotationApp t;
    EXPECT_EQ(t.call("annotation_check", Json::object(), "window", WINDOW_PAGE), (Json{{"ok", true}}));
}

TEST(AnnotationCapture, TwoCapturesAtOnceLetOneThroughAndRefuseTheOtherBeforeDecoding) {
    AnnotationApp t;
    auto& capture = t.desktop->screen_capture();
    capture.set_hold(false, true);
    auto first = std::async(std::launch::async, [&] { return t.call("annotation_capture", drawing()); });
    // Serve the loop until the first capture waits for its picture.
    for (int i = 0; i < 500 && capture.screenshots().empty(); ++i) t.desktop->turn_loop_for(std::chrono::milliseconds(10));
    ASSERT_EQ(capture.screenshots().size(), 1u);
    EXPECT_TRUE(CAPTURING.load());
    // The second one's drawing is no PNG at all: it is refused as busy,
    // before anything decodes it.
    EXPECT_EQ(t.call("annotation_capture", bytes(testing::jpeg_bytes())),
              failure("busy", "A screenshot is already being captured."));
    capture.set_hold(false, false);
    EXPECT_EQ(capture.release_held(), 1u);
    while (first.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        t.desktop->turn_loop_for(std::chrono::milliseconds(10));
    const Json answered = first.get();
    EXPECT_TRUE(answered.contains("ok")) << answered.dump();
    EXPECT_TRUE(t.call("annotation_capture", drawing()).contains("ok"));
    EXPECT_EQ(t.files(), 2u);
}

TEST(AnnotationCapture, AScreenshotThatNeverComesTimesOutAfterTenSecondsWithoutEventOrFile) {
    AnnotationApp t;
    t.listen("overlay");
    auto& capture = t.desktop->screen_capture();
    capture.set_hold(false, true);
    testing::InstalledClock installed;
    auto& clock = installed.clock;
    auto pending = std::async(std::launch::async, [&] { return t.call("annotation_capture", drawing()); });
    // The capture waits once it has asked for the picture.
    for (int i = 0; i < 500 && (capture.screenshots().empty() || installed.others() < 1); ++i)
        t.desktop->turn_loop_for(std::chrono::milliseconds(10));
    ASSERT_EQ(capture.screenshots().size(), 1u);
    clock.advance(std::chrono::seconds(9));
    t.desktop->turn_loop_for(std::chrono::milliseconds(50));
    EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "answered before ten seconds";
    clock.advance(std::chrono::seconds(1));
    while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        t.desktop->turn_loop_for(std::chrono::milliseconds(10));
    const Json reply = pending.get();
    EXPECT_EQ(reply, failure("timeout", "Screen capture timed out. Retry Done."));
    // The picture that comes late is dropped.
    EXPECT_EQ(capture.release_held(), 1u);
    EXPECT_FALSE(t.heard_captured("overlay"));
    EXPECT_EQ(t.files(), 0u);
    EXPECT_FALSE(CAPTURING.load());
}

TEST(AnnotationSave, StoresAnyPngAsRgbaAndAnswersItsSize) {
    AnnotationApp t;
    std::vector<std::uint8_t> grey(800 * 600, 0x40);
    auto reply = t.call("annotation_save", bytes(testing::png_of(800, 600, PNG_FORMAT_GRAY, grey)), "window",
                        WINDOW_PAGE);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    std::vector<std::string> keys;
    for (const auto& [key, value] : reply["ok"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "width", "height"}));
    EXPECT_EQ(reply["ok"]["width"], 800);
    EXPECT_EQ(reply["ok"]["height"], 600);
    auto saved = testing::read_png_file(reply["ok"]["path"].get<std::string>());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->colour_type, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(saved->image.width, 800u);
    EXPECT_EQ(saved->image.pixels[3], 255);
}

// ---- the screenshot ------------------------------------------------------

platform::CapturedImage bgra(std::uint64_t width, std::uint64_t height, std::uint64_t stride,
                             std::vector<std::uint8_t> bytes) {
    platform::CapturedImage image;
    image.width = width;
    image.height = height;
    image.bytes_per_row = stride;
    image.data = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    return image;
}

TEST(AnnotationScreenshot, FindsTheDisplayWithinAPointAndAsksForItsPixels) {
    AnnotationApp t;
    auto& capture = t.desktop->screen_capture();
    const std::int64_t own = ::getpid();
    capture.set_content(platform::ShareableContent{
        {{7, 1512, 0, 1512, 982, 2}, {8, 0, 0, 1512, 982, 1}},
        {{own + 1, "other"}, {own, "Wynd"}},
        {{41, own}, {42, own}}});
    struct Case {
        const char* what;
        islands::geometry::Bounds bounds;
        std::optional<std::uint32_t> keep;
        std::optional<std::uint32_t> display;  // none: refused
    };
    const Case cases[] = {
        {"x 1512.4 against 1512", {1512.4, 0, 1512, 982}, 42, 7},
        {"the second, the first differing by 1512", {0, 0, 1512, 982}, std::nullopt, 8},
        {"a height one point off", {1512, 0, 1512, 983}, 42, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto shots = capture.screenshots().size();
        auto picture = screenshot::capture(*t.app, c.bounds, c.keep);
        if (!c.display) {
            ASSERT_FALSE(picture) << c.what;
            EXPECT_EQ(picture.error(),
                      capture_error::Failure::make("target", "The annotation display is no longer available."))
                << c.what;
            continue;
        }
        ASSERT_TRUE(picture) << c.what << ": " << picture.error().message;
        auto shot = capture.screenshots().at(shots);
        EXPECT_EQ(shot.filter.display.id, *c.display) << c.what;
        ASSERT_EQ(shot.filter.excluded.size(), 1u);
        EXPECT_EQ(shot.filter.excluded[0].pid, own);
        EXPECT_EQ(shot.filter.excepted.size(), c.keep ? 1u : 0u) << c.what;
        const double scale = shot.filter.display.scale;
        EXPECT_EQ(shot.configuration.width, std::uint64_t(1512 * scale)) << c.what;
        EXPECT_EQ(picture->width, std::uint32_t(1512 * scale)) << c.what;
    }

    // Without this process among the applications nothing can be excluded.
    capture.set_content(platform::ShareableContent{{{7, 0, 0, 10, 10, 1}}, {{own + 1, "other"}}, {}});
    EXPECT_EQ(screenshot::capture(*t.app, {0, 0, 10, 10}, std::nullopt).error().message,
              "Cannot exclude Wynd from the screenshot.");
    capture.set_content(platform::CaptureNothing{});
    EXPECT_EQ(screenshot::capture(*t.app, {0, 0, 10, 10}, std::nullopt).error().message,
              "Cannot enumerate capture displays.");
}

TEST(AnnotationScreenshot, ADisplayAboveThePrimaryMatchesItsFrameBounds) {
    AnnotationApp t;
    auto displays = displays::macos::displays(*t.app).value();
    ASSERT_EQ(displays.size(), 2u);
    // The second screen in the top-left space of the registry.
    auto picture = screenshot::capture(*t.app, displays[1].bounds, std::nullopt);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(picture->width, 1920u);
    EXPECT_EQ(t.desktop->screen_capture().screenshots().back().filter.display.id, 2u);
}

TEST(AnnotationScreenshot, ConvertsBgraRowsAtTheirStrideAndRefusesWhatItCannotRead) {
    // Two pixels a row, rows padded to 64 bytes.
    std::vector<std::uint8_t> padded(64 * 2, 0xEE);
    const std::uint8_t first[8] = {10, 20, 30, 0, 1, 2, 3, 4};
    std::copy(first, first + 8, padded.begin());
    std::copy(first, first + 8, padded.begin() + 64);
    auto converted = screenshot::pixels(bgra(2, 2, 64, padded));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->pixels, (std::vector<std::uint8_t>{30, 20, 10, 255, 3, 2, 1, 255, 30, 20, 10, 255, 3, 2, 1, 255}));

    auto sixteen = bgra(1, 1, 8, std::vector<std::uint8_t>(8));
    sixteen.bits_per_component = 16;
    sixteen.bits_per_pixel = 64;
    auto big_endian = bgra(1, 1, 4, std::vector<std::uint8_t>(4));
    big_endian.byte_order = 16384;
    auto no_provider = bgra(1, 1, 4, {});
    no_provider.has_provider = false;
    no_provider.data.reset();
    auto no_data = bgra(1, 1, 4, {});
    no_data.data.reset();
    struct Case {
        const char* what;
        platform::CapturedImage image;
        capture_error::Failure expected;
    };
    const Case cases[] = {
        {"16 bits per component", sixteen,
         capture_error::Failure::make("capture", "Screen capture returned an unsupported pixel format.")},
        {"big-endian pixels", big_endian,
         capture_error::Failure::make("capture", "Screen capture returned an unsupported pixel format.")},
        {"no provider", no_provider, capture_error::Failure::make("capture", "Screen capture has no pixels.")},
        {"no data", no_data, capture_error::Failure::make("capture", "Screen capture has no data.")},
        {"short data", bgra(2, 2, 8, std::vector<std::uint8_t>(15)),
         capture_error::Failure::make("capture", "Screen capture returned incomplete pixels.")},
        {"rows shorter than the width", bgra(2, 1, 7, std::vector<std::uint8_t>(8)),
         capture_error::Failure::make("capture", "Screen capture returned incomplete pixels.")},
    };
    for (const auto& c : cases) {
        auto result = screenshot::pixels(c.image);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
    }
    EXPECT_EQ(screenshot::pixel_length(1512, 2), 3024u);
    EXPECT_EQ(screenshot::pixel_length(10.25, 2), 21u);  // 20.5 rounds away from zero
    EXPECT_EQ(screenshot::pixel_length(-3, 2), 0u);
    EXPECT_EQ(screenshot::pixel_length(std::nan(""), 2), 0u);
}

}  // namespace
}  // namespace wynd::annotation
