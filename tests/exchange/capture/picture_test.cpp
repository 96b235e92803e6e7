// Window pictures for the runtime on the headless desktop with the stand-in
// capture tool: the failure words of each situation, the PNG header and
// decoding limits, and the JPEG itself (checked with Debian's Python
// Imaging Library against libjpeg-turbo's own cjpeg and a box-average
// oracle).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/temp_dir.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/environment_capture/picture.hpp"
#include "observation/screencapture/capture.hpp"
#include "observation/window_list/window_list.hpp"
#include "shell/app.hpp"

namespace wynd::environment_capture {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// A PNG of `width` × `height`: colour type and depth as given, pixel (x, y)
// = pattern(x, y) for each channel, with an iCCP chunk when `icc` is set.
std::string png_file(std::uint32_t width, std::uint32_t height, int colour = PNG_COLOR_TYPE_RGB_ALPHA, int depth = 8,
                     std::optional<std::string> icc = std::nullopt,
                     std::function<int(std::uint32_t, std::uint32_t, int)> pattern = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
        },
        [](png_structp) {});
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (icc) png_set_iCCP(png, info, "profile", 0, reinterpret_cast<png_const_bytep>(icc->data()), png_uint_32(icc->size()));
    png_write_info(png, info);
    const int channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const int bytes = depth / 8;
    std::vector<png_byte> row(std::size_t(width) * channels * bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = pattern ? pattern(x, y, c) : int((x * 7 + y * 3 + c * 50) % 256);
                for (int b = 0; b < bytes; ++b) row[(std::size_t(x) * channels + c) * bytes + b] = png_byte(v);
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGB display profile with an empty tag table, as far as libpng checks
// one, long enough to need two JPEG markers; the rest is filler the
// encoder must carry unchanged.
std::string icc_profile() {
    std::string profile(70000, '\0');
    for (std::size_t i = 132; i < profile.size(); ++i) profile[i] = char(i * 31 % 251);
    auto put = [&](std::size_t at, std::string_view text) { profile.replace(at, text.size(), text); };
    const std::uint32_t size = std::uint32_t(profile.size());
    for (int i = 0; i < 4; ++i) profile[i] = char(size >> (24 - 8 * i));
    profile[8] = 4;  // version 4.3
    profile[9] = 0x30;
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    // D50 illuminant
    const unsigned char d50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    for (int i = 0; i < 12; ++i) profile[68 + i] = char(d50[i]);
    return profile;
}

wynd::platform::Screen screen(std::uint32_t number, wynd::platform::SystemRect frame, double scale) {
    wynd::platform::Screen s;
    s.number = number;
    s.frame = frame;
    s.visible_frame = frame;
    s.scale = scale;
    return s;
}

// Wynd on a primary display of 6000 × 4000 points at `scale`, the
// observer running, one window of pid 7 (number 22), and the stand-in tool.
struct PictureApp : wynd::testing::HeadlessApp {
    wynd::testing::TempDir root{"wynd-picture"};
    std::optional<std::string> old_tmpdir;

    PictureApp() {
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
        ::setenv("TMPDIR", root.path().c_str(), 1);
        screencapture::set_tool(WYND_CAPTURE_TOOL);
        start_app();
        headless::HeadlessProcess p;
        p.pid = 7;
        p.start = wynd::platform::ProcessStart{1007, 0};
        p.application.bundle_identifier = "com.example.seven";
        desktop->processes().set(std::move(p));
        displays({screen(1, {0, 0, 6000, 4000}, 1)});
        window({10, 20, 300, 200});
        app_windows::start(*app);
    }
    ~PictureApp() {
        app_windows::stop();
        screencapture::set_tool({});
        if (old_tmpdir) ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    void displays(std::vector<wynd::platform::Screen> screens) { desktop->screens().set(std::move(screens)); }
    void window(window_list::Bounds b, const std::string& title = "T") {
        desktop->window_list().set({{.owner_pid = 7, .owner_name = "Seven", .name = title, .x = b.x, .y = b.y,
                                     .width = b.width, .height = b.height, .number = 22}});
    }
    void no_window() { desktop->window_list().set({}); }
    // The tool writes `bytes`, after the extra steps.
    void tool_writes(const std::string& bytes, Json before = Json::array()) {
        std::ofstream(root / "written.png", std::ios::binary) << bytes;
        before.push_back({{"copy", (root / "written.png").string()}});
        std::ofstream(root / "capture-scenario.json") << Json{{"steps", before}};
    }
    std::size_t tool_runs() const {
        std::ifstream in(root / "capture-log.jsonl");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    std::vector<std::string> last_argv() const {
        std::ifstream in(root / "capture-log.jsonl");
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return Json::parse(last)["argv"].get<std::vector<std::string>>();
    }
    // The target of the window as the geometry feed gives it.
    app_windows::Target target() {
        auto source = app_windows::current_source();
        auto rows = window_list::list(*app);
        auto accepted = source->accept(app_windows::observe::windows(*app, *rows, std::uint32_t(::getpid())));
        return {source->id, source->epoch, accepted->empty() ? "none" : accepted->front().id};
    }
    // The picture, taken on another thread while this one serves the loop
    // (the displays are read there); `meanwhile` runs once the tool has
    // started when the scenario marks "started".
    Taken take(const app_windows::Target& t, std::uint32_t max_side, std::function<void()> meanwhile = {}) {
        auto taken = std::async(std::launch::async, [&] { return picture(*app, t, max_side); });
        if (meanwhile) {
            for (int i = 0; i < 2000 && !fs::exists(root / "started"); ++i) desktop->turn_loop_for(5ms);
            EXPECT_TRUE(fs::exists(root / "started"));
            meanwhile();
            std::ofstream(root / "go") << "";
        }
        while (taken.wait_for(0s) != std::future_status::ready) desktop->turn_loop_for(5ms);
        return taken.get();
    }
    Json wait_for_go() const {
        return Json::array({{{"mark", (root / "started").string()}}, {{"wait", (root / "go").string()}}});
    }
    std::vector<std::string> run_folders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root.path()))
            if (entry.path().filename().string().starts_with("wynd-capture-")) names.push_back(entry.path().filename());
        return names;
    }
};

std::string outcome(const Taken& taken) {
    if (!taken) return std::string(name(taken.error()));
    return std::to_string(taken->width) + "x" + std::to_string(taken->height);
}

TEST(WindowPicture, EachSituationGivesItsAnswer) {
    struct Case {
        const char* name;
        std::function<void(PictureApp&)> arrange;
        std::uint32_t max_side = 1024;
        std::function<void(PictureApp&)> meanwhile;  // while the tool waits for the go-ahead
        std::string expected;
        bool tool_runs = true;
    };
    const Case cases[] = {
        {"a window as it was", [](PictureApp&) {}, 1024, {}, "300x200"},
        {"a target of an earlier observer run", {}, 1024, {}, "source_changed", false},
        {"a window that closed", {}, 1024, {}, "window_closed", false},
        {"Screen Recording not granted", [](PictureApp& t) { t.desktop->privacy().set_screen_capture_allowed(false); },
         1024, {}, "permission_denied", false},
        {"5000 points wide at 2 pixels a point",
         [](PictureApp& t) {
             t.displays({screen(1, {0, 0, 6000, 4000}, 2)});
             t.window({0, 0, 5000, 1000});
         },
         1024, {}, "oversized", false},
        {"5000 points wide at 1 pixel a point", [](PictureApp& t) { t.window({0, 0, 5000, 1000}); }, 1024, {},
         "300x200"},
        {"straddling a 1x and a 2x display, sized at 2x",
         [](PictureApp& t) {
             t.displays({screen(1, {0, 0, 3000, 4000}, 1), screen(2, {3000, 0, 3000, 4000}, 2)});
             t.window({0, 0, 4500, 100});
         },
         1024, {}, "oversized", false},
        {"moved during the capture", {}, 1024, [](PictureApp& t) { t.window({11, 20, 300, 200}); }, "target_changed"},
        {"retitled during the capture", {}, 1024, [](PictureApp& t) { t.window({10, 20, 300, 200}, "U"); },
         "target_changed"},
        {"its display changed density during the capture", {}, 1024,
         [](PictureApp& t) { t.displays({screen(1, {0, 0, 6000, 4000}, 2)}); }, "target_changed"},
        {"a display added under it during the capture", {}, 1024,
         [](PictureApp& t) { t.displays({screen(1, {0, 0, 6000, 4000}, 1), screen(2, {0, 3900, 500, 500}, 1)}); },
         "target_changed"},
        {"a display added elsewhere during the capture", {}, 1024,
         [](PictureApp& t) { t.displays({screen(1, {0, 0, 6000, 4000}, 1), screen(2, {6000, 0, 500, 500}, 1)}); },
         "300x200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureApp t;
        t.tool_writes(png_file(300, 200), c.meanwhile ? t.wait_for_go() : Json::array());
        if (c.arrange) c.arrange(t);
        auto target = t.target();
        if (std::string(c.name) == "a window that closed") t.no_window();
        if (std::string(c.name) == "a target of an earlier observer run") {
            app_windows::stop();
            app_windows::start(*t.app);
        }
        const int probes = t.desktop->privacy().counts().probes;
        auto taken = t.take(target, c.max_side, c.meanwhile ? std::function<void()>([&] { c.meanwhile(t); })
                                                             : std::function<void()>());
        EXPECT_EQ(outcome(taken), c.expected);
        EXPECT_EQ(t.tool_runs(), c.tool_runs ? 1u : 0u);
        EXPECT_EQ(t.desktop->privacy().counts().probes, probes) << "never asks for Screen Recording";
        EXPECT_TRUE(t.run_folders().empty());
        if (c.tool_runs) EXPECT_EQ(t.last_argv(), (std::vector<std::string>{"-x", "-t", "png", "-o", "-a", "-l22",
                                                                             t.last_argv().back()}));
    }
}

TEST(WindowPicture, WithoutObservationThePictureIsUnavailable) {
    PictureApp t;
    auto target = t.target();
    app_windows::stop();
    EXPECT_EQ(outcome(t.take(target, 100)), "unavailable");
}

TEST(WindowPicture, StoppingObservationWhileTheToolRunsEndsThePictureAtOnce) {
    PictureApp t;
    t.tool_writes(png_file(300, 200), t.wait_for_go());
    auto target = t.target();
    auto started = std::chrono::steady_clock::now();
    auto taken = std::async(std::launch::async, [&] { return picture(*t.app, target, 100); });
    for (int i = 0; i < 2000 && !fs::exists(t.root / "started"); ++i) t.desktop->turn_loop_for(5ms);
    ASSERT_TRUE(fs::exists(t.root / "started"));
    started = std::chrono::steady_clock::now();
    app_windows::stop();
    while (taken.wait_for(0s) != std::future_status::ready) t.desktop->turn_loop_for(5ms);
    EXPECT_EQ(outcome(taken.get()), "source_changed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "well before the 5 s deadline";
    EXPECT_TRUE(t.run_folders().empty());
}

// What the tool wrote decides: the header's checks, the decoder's limits.
TEST(WindowPicture, ThePngHeaderAndDecodingLimitsDecide) {
    const std::string good = png_file(300, 200);
    auto with_size = [&](std::uint32_t width, std::uint32_t height) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) {
            bytes[16 + i] = char(width >> (24 - 8 * i));
            bytes[20 + i] = char(height >> (24 - 8 * i));
        }
        return bytes;
    };
    std::string no_ihdr = good;
    no_ihdr.replace(12, 4, "IHDX");
    std::string wrong_signature = good;
    wrong_signature[1] = 'Q';
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"seven bytes", good.substr(0, 7), "failed"},
        {"a wrong signature", wrong_signature, "failed"},
        {"no IHDR first", no_ihdr, "failed"},
        {"width 0", with_size(0, 200), "oversized"},
        {"width 8193", with_size(8193, 1), "oversized"},
        {"4097 x 4096", with_size(4097, 4096), "oversized"},
        {"an IHDR the decoder disagrees with", with_size(301, 200), "failed"},
        {"a 16-bit RGBA picture of 4096 x 4096", png_file(4096, 4096, PNG_COLOR_TYPE_RGB_ALPHA, 16), "failed"},
        {"an 8-bit RGBA picture of 4096 x 4096", png_file(4096, 4096, PNG_COLOR_TYPE_RGB_ALPHA, 8), "1024x1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureApp t;
        t.tool_writes(c.bytes);
        EXPECT_EQ(outcome(t.take(t.target(), 1024)), c.expected);
    }
}

TEST(WindowPicture, TheLongestSideFollowsMaxSide) {
    struct Case {
        std::uint32_t width, height, max_side;
        std::string expected;
    };
    const Case cases[] = {
        {300, 200, 0, "16x11"},  {3000, 200, 5000, "2048x137"}, {300, 200, 400, "300x200"},
        {1000, 10, 100, "100x1"}, {10, 1000, 100, "1x100"},     {2048, 2048, 2048, "2048x2048"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.max_side));
        EXPECT_EQ(outcome(encode(png_file(c.width, c.height), c.max_side)), c.expected);
    }
}

// Runs `script` with Debian's Python on `args`; its standard output.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    wynd::testing::TempDir dir{"wynd-picture-py"};
    std::ofstream(dir / "check.py") << script;
    std::string command = "/usr/bin/python3 " + (dir / "check.py").string();
    for (const auto& a : args) command += " '" + a + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(WindowPicture, TheJpegIsQuality75WithTheProfileAndTheBoxAverages) {
    wynd::testing::TempDir dir{"wynd-picture-jpeg"};
    const std::uint32_t W = 640, H = 400;
    // A smooth picture, so JPEG's loss stays small next to the averages.
    auto pattern = [=](std::uint32_t x, std::uint32_t y, int c) {
        switch (c) {
            case 0: return int(40 + x * 160 / W);
            case 1: return int(40 + y * 160 / H);
            case 2: return int(120 + (x + y) * 60 / (W + H));
            default: return int((x * 13 + y * 7) % 256);  // alpha: dropped, never blended
        }
    };
    const std::string profile = icc_profile();
    const std::string png = png_file(W, H, PNG_COLOR_TYPE_RGB_ALPHA, 8, profile, pattern);
    auto taken = encode(png, 100);
    ASSERT_TRUE(taken) << name(taken.error());
    ASSERT_EQ(outcome(taken), "100x63");
    std::ofstream(dir / "picture.jpg", std::ios::binary) << taken->jpeg;
    std::ofstream(dir / "profile.icc", std::ios::binary) << profile;

    // The oracle: each target pixel the rounded mean of its source box.
    const std::uint32_t w = 100, h = 63;
    Json oracle = Json::array();
    for (std::uint32_t i = 0; i < h; ++i)
        for (std::uint32_t j = 0; j < w; ++j) {
            const std::uint32_t x0 = j * W / w, x1 = (j + 1) * W / w, y0 = i * H / h, y1 = (i + 1) * H / h;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (std::uint32_t y = y0; y < y1; ++y)
                    for (std::uint32_t x = x0; x < x1; ++x) sum += pattern(x, y, c);
                oracle.push_back(std::lround(sum / ((x1 - x0) * (y1 - y0))));
            }
        }
    std::ofstream(dir / "oracle.json") << oracle.dump();
    // The same pixels through cjpeg at quality 75, for its tables.
    {
        std::ofstream ppm(dir / "oracle.ppm", std::ios::binary);
        ppm << "P6\n" << w << " " << h << "\n255\n";
        for (const auto& v : oracle) ppm.put(char(v.get<int>()));
    }
    ASSERT_EQ(std::system(("cjpeg -quality 75 -outfile " + (dir / "reference.jpg").string() + " " +
                           (dir / "oracle.ppm").string())
                              .c_str()),
              0);
    const std::string script = R"(
import json, sys
from PIL import Image
picture = Image.open(sys.argv[1]); reference = Image.open(sys.argv[2])
profile = open(sys.argv[3], 'rb').read(); oracle = json.load(open(sys.argv[4]))
pixels = [v for p in picture.convert('RGB').getdata() for v in p]
print(json.dumps({
    'format': picture.format, 'mode': picture.mode, 'size': list(picture.size),
    'icc': picture.info.get('icc_profile') == profile,
    'luminance': picture.quantization[0] == reference.quantization[0],
    'worst': max(abs(a - b) for a, b in zip(pixels, oracle)),
    'mean': sum(abs(a - b) for a, b in zip(pixels, oracle)) / len(oracle)}))
)";
    const auto report = Json::parse(python(script, {(dir / "picture.jpg").string(), (dir / "reference.jpg").string(),
                                                   (dir / "profile.icc").string(), (dir / "oracle.json").string()}));
    EXPECT_EQ(report["format"], "JPEG");
    EXPECT_EQ(report["mode"], "RGB");
    EXPECT_EQ(report["size"], Json::array({100, 63}));
    EXPECT_EQ(report["icc"], true);
    EXPECT_EQ(report["luminance"], true);
    EXPECT_LE(report["worst"].get<int>(), 8);
    EXPECT_LE(report["mean"].get<double>(), 2.0);
}

}  // namespace
}  // namespace wynd::environment_capture
