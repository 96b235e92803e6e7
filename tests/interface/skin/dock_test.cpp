// The Dock tile on the headless desktop: the PNG check, the icon set once
// per picture and only when it decodes, badges, and the reset.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "exchange/annotate/png.hpp"
#include "interface/dock/dock.hpp"
#include "interface/skin/support/app.hpp"
#include "runtime/check_png.hpp"

namespace wynd::dock {
namespace {

using Json = nlohmann::ordered_json;

// A PNG signature, an IHDR chunk of `width` x `height`, then zeros up to
// `size` bytes (never decodable past the header).
std::vector<std::uint8_t> header(std::uint32_t width, std::uint32_t height, std::size_t size = 33) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t side : {width, height})
        for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(side >> shift));
    bytes.resize(std::max(size, bytes.size()), 0);
    return bytes;
}

// A real PNG of a square of `side` pixels in one colour.
std::vector<std::uint8_t> picture(std::uint32_t side, std::uint8_t red) {
    annotate::Image image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 255)};
    for (std::size_t at = 0; at < image.pixels.size(); at += 4) image.pixels[at] = red;
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(annotate::encode_png(::fileno(file), image));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(::fileno(file), 0, SEEK_END)));
    ::lseek(::fileno(file), 0, SEEK_SET);
    EXPECT_EQ(::read(::fileno(file), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::fclose(file);
    return bytes;
}

class DockTest : public ::testing::Test {
protected:
    void SetUp() override { **DOCK().lock() = Dock{}; }
    void TearDown() override { **DOCK().lock() = Dock{}; }
    skin::testing::SkinApp app;
};

TEST(CheckPng, SizesSignatureAndSidesInThatOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;  // "" passes
    };
    const std::string size = "The Dock icon must be a PNG of at most 1048576 bytes.";
    const std::string png = "The Dock icon must be a PNG.";
    const std::string sides = "The Dock icon must be between 16 and 1024 pixels on each side.";
    auto not_ihdr = header(32, 32);
    not_ihdr[12] = 'I', not_ihdr[13] = 'D', not_ihdr[14] = 'A', not_ihdr[15] = 'T';
    auto short_one = header(32, 32);
    short_one.resize(23);
    auto not_signed = header(32, 32);
    not_signed[0] = 0x88;
    const std::vector<Case> cases = {
        {"one byte over, even with good sides", header(32, 32, 1048577), size},
        {"the limit itself", header(32, 32, 1048576), ""},
        {"too big and not a PNG: size first", std::vector<std::uint8_t>(1048577, 0), size},
        {"16 x 1024", header(16, 1024), ""},
        {"15 x 100", header(15, 100), sides},
        {"100 x 1025", header(100, 1025), sides},
        {"23 bytes", short_one, png},
        {"24-byte header", header(32, 32, 24), ""},
        {"another first chunk", not_ihdr, png},
        {"no signature", not_signed, png},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_png(c.bytes, ICON_SUBJECT);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
    }
    auto size_of = check_png(header(16, 1024), "The picture");
    ASSERT_TRUE(size_of);
    EXPECT_EQ(size_of->width, 16u);
    EXPECT_EQ(size_of->height, 1024u);
}

TEST_F(DockTest, AHeaderThatPassesTheCheckButDoesNotDecodeChangesNothing) {
    auto& dock = app.desktop().dock();
    auto handle = app.handle();
    EXPECT_EQ(set_icon(handle, header(32, 32, 24)).error(), "The Dock icon is not a picture AppKit can draw.");
    EXPECT_EQ(dock.icon_sets(), 0u);
    EXPECT_EQ(state()->dump(), R"({"supported":true,"custom":false,"badge":null})");
}

TEST_F(DockTest, TheSameIconTwiceIsSetOnceAndResetRestoresTheOwnIcon) {
    auto& dock = app.desktop().dock();
    auto handle = app.handle();
    const auto red = picture(32, 200);
    ASSERT_TRUE(set_icon(handle, red));
    EXPECT_EQ(set_icon(handle, red)->dump(), R"({"supported":true,"custom":true,"badge":null})");
    EXPECT_EQ(dock.icon_sets(), 1u);
    EXPECT_EQ(dock.icon(), red);
    const auto blue = picture(32, 10);
    ASSERT_TRUE(set_icon(handle, blue));
    EXPECT_EQ(dock.icon_sets(), 2u);
    EXPECT_EQ(reset_icon(handle)->dump(), R"({"supported":true,"custom":false,"badge":null})");
    EXPECT_EQ(dock.icon(), std::nullopt);
    EXPECT_EQ(dock.icon_sets(), 3u);
    // Without a custom icon the reset touches nothing.
    EXPECT_EQ(reset_icon(handle)->dump(), R"({"supported":true,"custom":false,"badge":null})");
    EXPECT_EQ(dock.icon_sets(), 3u);
}

TEST_F(DockTest, BadgesBlankIsNoneAndTextIsKeptAsIs) {
    auto& dock = app.desktop().dock();
    auto handle = app.handle();
    struct Case {
        std::optional<std::string> label;
        Json badge;
    };
    const std::vector<Case> cases = {
        {" 3 ", " 3 "}, {std::nullopt, nullptr}, {"7", "7"}, {"", nullptr}, {"x", "x"}, {"   ", nullptr},
        {"\u3000\u00a0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.value_or("(absent)"));
        auto reply = set_badge(handle, c.label);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["badge"], c.badge);
        EXPECT_EQ(dock.badge(), c.badge.is_null() ? std::nullopt : std::optional(c.badge.get<std::string>()));
    }
}

TEST_F(DockTest, AResetIsPostedAndClearsIconAndBadge) {
    auto& dock = app.desktop().dock();
    auto handle = app.handle();
    ASSERT_TRUE(set_icon(handle, picture(16, 1)));
    ASSERT_TRUE(set_badge(handle, "9"));
    reset(handle);
    EXPECT_TRUE(dock.icon().has_value()) << "the reset runs in a later turn";
    handle.turn_loop_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dock.icon(), std::nullopt);
    EXPECT_EQ(dock.badge(), std::nullopt);
    EXPECT_EQ(state()->dump(), R"({"supported":true,"custom":false,"badge":null})");
}

TEST_F(DockTest, OffTheMainThreadNothingIsSet) {
    auto handle = app.handle();
    std::string icon_error, badge_error;
    std::thread other([&] {
        icon_error = set_icon(handle, picture(16, 1)).error();
        badge_error = set_badge(handle, "1").error();
    });
    other.join();
    EXPECT_EQ(icon_error, "The Dock icon is set on the main thread");
    EXPECT_EQ(badge_error, "The Dock badge is set on the main thread");
    EXPECT_EQ(state()->dump(), R"({"supported":true,"custom":false,"badge":null})");
}

}  // namespace
}  // namespace wynd::dock
