// The canvas pane's still picture as a JPEG data URL: pictures the encoder
// takes carry their size in the frame header; pictures it refuses (a side
// past its limit, pixels that do not match the size) give no data URL and
// leave the process running.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.hpp"
#include "canvas/marlo_pane/commands.hpp"

namespace wynd::marlo_pane {
namespace {

platform::PanePicture picture(int width, int height, std::size_t bytes) {
    platform::PanePicture out;
    out.width = width;
    out.height = height;
    out.rgba.assign(bytes, 0x80);
    return out;
}

// The width and height in the JPEG's baseline frame header, or {-1, -1}.
std::pair<int, int> frame_size(const std::string& jpeg) {
    const auto sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > jpeg.size()) return {-1, -1};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[sof + i]); };
    return {byte(7) * 256 + byte(8), byte(5) * 256 + byte(6)};
}

TEST(StillPicture, IsAJpegDataUrlOrNothingWhenTheEncoderRefusesIt) {
    struct Case {
        std::string name;
        platform::PanePicture picture;
        std::optional<std::pair<int, int>> encoded;  // the size in the JPEG; nullopt: no data URL
    };
    const Case cases[] = {
        {"a small picture", picture(3, 2, 3 * 2 * 4), std::pair{3, 2}},
        {"the widest the encoder takes", picture(65500, 1, 65500 * 4), std::pair{65500, 1}},
        {"one pixel wider than that", picture(65501, 1, 65501 * 4), std::nullopt},
        {"one pixel taller than that", picture(1, 65501, 65501 * 4), std::nullopt},
        {"pixels short of the size", picture(2, 2, 15), std::nullopt},
        {"no pixels", picture(0, 0, 0), std::nullopt},
    };
    const std::string prefix = "data:image/jpeg;base64,";
    for (int round = 0; round < 2; ++round) {  // a refusal leaves the encoder usable
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto url = mac::jpeg_data_url(c.picture);
            ASSERT_EQ(url.has_value(), c.encoded.has_value());
            if (!url) continue;
            ASSERT_TRUE(url->starts_with(prefix));
            const auto jpeg = base::base64_decode(url->substr(prefix.size()));
            ASSERT_TRUE(jpeg);
            EXPECT_TRUE(jpeg->starts_with("\xFF\xD8"));
            EXPECT_EQ(frame_size(*jpeg), *c.encoded);
        }
    }
}

}  // namespace
}  // namespace wynd::marlo_pane
