// Compositing, PNG decoding and the annotation writer, on real files in a
// temporary cache folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <png.h>

#include "base/clock.hpp"
#include "common/temp_dir.hpp"
#include "exchange/annotate/composite.hpp"
#include "exchange/annotate/png.hpp"
#include "exchange/annotate/write.hpp"
#include "exchange/annotation/support/pictures.hpp"
#include "observation/capture_error/failure.hpp"

namespace wynd::annotate {
namespace {

namespace fs = std::filesystem;
using testing::filled;

struct WallClock {
    explicit WallClock(std::chrono::milliseconds ms) {
        base::set_wall_time(std::chrono::system_clock::time_point(ms));
    }
    ~WallClock() { base::set_wall_time(std::nullopt); }
};

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(AnnotateWrite, NamesFilesAfterTheMillisecondAndNeverReusesOne) {
    testing::TempDir dir("wynd-annotate");
    const auto folder = dir.path() / "cache" / "annotations";
    const WallClock clock(std::chrono::milliseconds(1'700'000'000'123));
    const auto image = filled(3, 2, 0x10203040);

    // One millisecond, two writes: ms and ms + 1; the folder made 0700, the
    // files 0600, and the picture reads back as written.
    auto first = write(folder, image);
    auto second = write(folder, image);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*first, (folder / "annotation-1700000000123.png").string());
    EXPECT_EQ(*second, (folder / "annotation-1700000000124.png").string());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(*first), 0600u);
    auto back = testing::read_png_file(*first);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image.pixels, image.pixels);
}

TEST(AnnotateWrite, ThirtyTwoTakenNamesRefuseWithoutTouchingAny) {
    testing::TempDir dir("wynd-annotate");
    const auto folder = dir.path() / "annotations";
    fs::create_directories(folder);
    const WallClock clock(std::chrono::milliseconds(5000));
    for (int n = 0; n < NAME_ATTEMPTS; ++n) {
        std::ofstream(folder / ("annotation-" + std::to_string(5000 + n) + ".png")) << "taken";
    }
    auto written = write(folder, filled(1, 1, 0xff));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), CREATE_FAILED);
    EXPECT_EQ(names_in(folder).size(), std::size_t(NAME_ATTEMPTS));
    std::ifstream in(folder / "annotation-5000.png");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "taken");
}

TEST(AnnotateWrite, AnOpenFolderIsMadePrivateAgainAtEveryWrite) {
    testing::TempDir dir("wynd-annotate");
    const auto folder = dir.path() / "annotations";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(write(folder, filled(1, 1, 0xff)));
    EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(AnnotateWrite, AFolderThatCannotBeMadeIsNamed) {
    testing::TempDir dir("wynd-annotate");
    std::ofstream(dir.path() / "file") << "x";
    auto written = write(dir.path() / "file" / "annotations", filled(1, 1, 0xff));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FOLDER_FAILED);
}

// A write that fails half way (the file size limit of the process) must
// not leave a truncated picture under a valid name.
TEST(AnnotateWrite, AWriteFailingMidFileLeavesNoFile) {
    testing::TempDir dir("wynd-annotate");
    const auto folder = dir.path() / "annotations";
    // Noise does not compress: the file is far past the limit.
    annotate::Image noise = filled(256, 256, 0);
    std::uint32_t state = 12345;
    for (auto& byte : noise.pixels) {
        state = state * 1103515245 + 12345;
        byte = std::uint8_t(state >> 16);
    }
    auto answer = testing::in_child(
        [] {
            struct rlimit limit {16384, 16384};
            return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
            auto written = write(folder, noise);
            return written ? "written " + *written : written.error();
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, SAVE_FAILED);
    EXPECT_TRUE(names_in(folder).empty());
}

TEST(AnnotatePng, DecodesAnyColourTypeToRgbaAndRefusesWhatIsNotAPng) {
    // A grey picture without alpha becomes opaque RGBA.
    std::vector<std::uint8_t> grey(800 * 600, 0x80);
    auto decoded = decode_png(testing::png_of(800, 600, PNG_FORMAT_GRAY, grey));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 800u);
    EXPECT_EQ(decoded->height, 600u);
    EXPECT_EQ((std::vector<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.begin() + 4)),
              (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xff}));

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    auto whole = testing::png_of(filled(4, 4, 0x11223344));
    const Case refused[] = {
        {"a JPEG", testing::jpeg_bytes()},
        {"a few dozen bytes claiming 100,000 x 100,000", testing::png_header_only(100'000, 100'000)},
        {"a PNG cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2))},
        {"nothing", {}},
    };
    for (const auto& c : refused) EXPECT_FALSE(decode_png(c.bytes)) << c.what;
}

TEST(AnnotateComposite, BlendsSourceOverAndStretchesOnlyWhenSizesDiffer) {
    // A fully transparent drawing, stretched or not, leaves every pixel.
    for (auto [w, h] : {std::pair{4u, 2u}, std::pair{3u, 5u}}) {
        auto screenshot = filled(4, 2, 0x0a141eff);
        const auto before = screenshot.pixels;
        composite(screenshot, filled(w, h, 0xff000000));
        EXPECT_EQ(screenshot.pixels, before) << w << "x" << h;
    }
    // Opaque replaces; half alpha blends.
    auto screenshot = filled(2, 1, 0x000000ff);
    annotate::Image drawing = filled(2, 1, 0);
    const std::uint8_t opaque_red[4] = {255, 0, 0, 255};
    const std::uint8_t half_white[4] = {255, 255, 255, 128};
    std::copy(opaque_red, opaque_red + 4, drawing.pixels.begin());
    std::copy(half_white, half_white + 4, drawing.pixels.begin() + 4);
    composite(screenshot, drawing);
    EXPECT_EQ((std::vector<std::uint8_t>(screenshot.pixels.begin(), screenshot.pixels.end())),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 128, 128, 128, 255}));

    // A drawing of half the size is stretched over the whole screenshot: its
    // one opaque pixel covers the top-left quarter.
    auto big = filled(4, 4, 0x000000ff);
    auto small = filled(2, 2, 0);
    std::copy(opaque_red, opaque_red + 4, small.pixels.begin());
    composite(big, small);
    EXPECT_EQ(big.width, 4u);
    EXPECT_EQ(big.pixels[0], 255);                    // (0,0) red
    EXPECT_EQ(big.pixels[(3 * 4 + 3) * 4], 0);        // (3,3) untouched
    EXPECT_EQ(big.pixels[(3 * 4 + 3) * 4 + 3], 255);  // and opaque
}

}  // namespace
}  // namespace wynd::annotate

namespace wynd::capture_error {
namespace {

TEST(CaptureFailure, NativeErrorsTakeTheirKindFromTheStreamDomainAndKeepDomainAndCode) {
    const std::string stream(STREAM_ERROR_DOMAIN);
    struct Case {
        std::string domain;
        std::int64_t code;
        const char* kind;
    };
    const Case cases[] = {
        {stream, -3801, "permission"}, {stream, -3815, "target"}, {stream, -3813, "target"},
        {stream, -3812, "capture"},    {stream, -3816, "capture"}, {"X11", -3801, "capture"},
    };
    for (const auto& c : cases) {
        auto failure = Failure::native({c.domain, c.code, "Described."});
        EXPECT_EQ(failure.kind, c.kind) << c.domain << " " << c.code;
        EXPECT_EQ(failure.to_json().dump(), nlohmann::ordered_json({{"kind", c.kind},
                                                                    {"message", "Described."},
                                                                    {"domain", c.domain},
                                                                    {"code", c.code}})
                                                .dump());
    }
    EXPECT_EQ(Failure::make("busy", "Wait.").to_json().dump(), R"({"kind":"busy","message":"Wait."})");
}

}  // namespace
}  // namespace wynd::capture_error
