// The Linux screen capture tool under Xvfb: a covered window reads as it is
// drawn, both forms of -l agree, -m pictures the primary monitor with its
// windows in place, and a window that is gone gives status 1 and no file.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <png.h>
#include <X11/Xlib.h>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string TOOL = std::string(WYND_BUNDLE_DIR) + "/Contents/MacOS/wynd-screencapture";

struct Picture {
    std::uint32_t width = 0, height = 0;
    int colour = 0, depth = 0;
    std::vector<std::uint8_t> rgba;
    std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
        const auto* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

std::optional<Picture> read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    Picture out;
    out.width = image.width;
    out.height = image.height;
    out.colour = (image.format & PNG_FORMAT_FLAG_ALPHA) && (image.format & PNG_FORMAT_FLAG_COLOR) ? 6 : 0;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

class ScreencaptureTool : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        helper.emplace(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}});
    }
    std::uint32_t send(const std::string& command) {
        EXPECT_TRUE(helper->write(command + "\n"));
        auto answer = helper->read_line();
        EXPECT_TRUE(answer && answer->starts_with("ok ")) << command << " -> " << answer.value_or("nothing");
        return answer && answer->starts_with("ok ") ? std::uint32_t(std::stoul(answer->substr(3))) : 0;
    }
    // The tool's exit status with `args` and the output "<name>.png".
    int run(std::vector<std::string> args, const std::string& name, Environment env = Environment::current()) {
        std::vector<std::string> argv = {TOOL, "-x", "-t", "png"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back((dir / (name + ".png")).string());
        ChildProcess tool(ChildProcess::Options{.argv = argv, .env = std::move(env)});
        auto ended = tool.wait(30s);
        if (!ended) return -1;
        return ended->exited_with(0) ? 0 : ended->exited_with(1) ? 1 : -2;
    }

    TempDir dir{"wynd-screencapture"};
    std::optional<ChildProcess> helper;
};

TEST_F(ScreencaptureTool, ACoveredWindowReadsAsDrawnAndBothFormsOfMinusLAgree) {
    const auto covered = send("new covered 100 100 200 150");
    send("colour covered 3366cc");
    const auto cover = send("new cover 50 50 400 300");
    send("colour cover ff0000");
    send("raise cover");
    ASSERT_EQ(run({"-o", "-a", "-l" + std::to_string(covered)}, "joined"), 0);
    ASSERT_EQ(run({"-o", "-l", std::to_string(covered)}, "apart"), 0);
    auto joined = read_png(dir / "joined.png");
    auto apart = read_png(dir / "apart.png");
    ASSERT_TRUE(joined && apart);
    EXPECT_EQ(joined->width, 200u);
    EXPECT_EQ(joined->height, 150u);
    for (auto [x, y] : {std::pair{0u, 0u}, {100u, 75u}, {199u, 149u}})
        EXPECT_EQ(joined->at(x, y), (std::array<int, 4>{0x33, 0x66, 0xcc, 255})) << x << "," << y;
    EXPECT_EQ(joined->rgba, apart->rgba);

    // The file is 8-bit RGBA.
    std::ifstream file(dir / "joined.png", std::ios::binary);
    std::string header(26, '\0');
    file.read(header.data(), 26);
    EXPECT_EQ(int(header[24]), 8) << "bit depth";
    EXPECT_EQ(int(header[25]), 6) << "colour type RGBA";
}

// -m is the primary monitor as shown, windows included, row for row: the
// tool reads a picture in bands, and windows high and low on the screen
// fall in different ones. A screenshot of the display, so it runs alone:
// another test's window could land over the placed ones.
TEST_F(ScreencaptureTool, MinusMScreenshotsThePrimaryMonitorWithItsWindowsInPlace) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    ASSERT_GE(height, 200);
    struct Placed {
        const char* key;
        const char* colour;
        int y;
        std::array<int, 4> rgba;
    };
    const Placed placed[] = {
        {"top", "3366cc", 0, {0x33, 0x66, 0xcc, 255}},
        {"middle", "22aa44", height / 2 - 20, {0x22, 0xaa, 0x44, 255}},
        {"bottom", "cc8800", height - 40, {0xcc, 0x88, 0x00, 255}},
    };
    for (const auto& window : placed) {
        send("new " + std::string(window.key) + " 30 " + std::to_string(window.y) + " 120 40");
        send("colour " + std::string(window.key) + " " + window.colour);
        send("raise " + std::string(window.key));
    }
    ASSERT_EQ(run({"-m"}, "display"), 0);
    auto picture = read_png(dir / "display.png");
    ASSERT_TRUE(picture);
    // Xvfb's one screen is its one monitor.
    EXPECT_EQ(picture->width, std::uint32_t(width));
    EXPECT_EQ(picture->height, std::uint32_t(height));
    for (const auto& window : placed)
        for (int dy : {0, 39}) {
            const auto y = std::uint32_t(window.y + dy);
            EXPECT_EQ(picture->at(30, y), window.rgba) << window.key << " at row " << y;
            EXPECT_EQ(picture->at(149, y), window.rgba) << window.key << " at row " << y;
            EXPECT_NE(picture->at(150, y), window.rgba) << "right of " << window.key << " at row " << y;
        }
}

TEST_F(ScreencaptureTool, AWindowThatIsGoneExitsOneWithoutAFile) {
    const auto gone = send("new gone 10 10 50 50");
    send("close gone");
    EXPECT_EQ(run({"-l" + std::to_string(gone)}, "gone"), 1);
    EXPECT_FALSE(fs::exists(dir / "gone.png"));
    EXPECT_EQ(run({"-l", "not-a-window"}, "bad"), 1);
    EXPECT_EQ(run({}, "nothing"), 1);
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

// A picture the file system refuses part of the way (here a file size
// limit of 1 KiB) leaves no file behind.
TEST_F(ScreencaptureTool, AFileThatCannotBeWrittenWholeIsNotLeft) {
    const fs::path output = dir / "cut.png";
    ChildProcess tool(ChildProcess::Options{
        .argv = {"/bin/bash", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"", TOOL, "-m", output.string()}});
    auto ended = tool.wait(30s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(1));
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace wynd::testing
