#pragma once
// The screen capture facility: what can be captured (the displays, the
// applications with their process ids, the windows with their numbers) and
// one screenshot of a display that leaves out the windows of given
// applications except given windows.
//
// The desktop the application runs on provides it
// (shell::Facilities::screen_capture); modules reach it through the application
// handle. Both requests may be made from any thread but the main thread and
// return at once; their completions run once, on a thread of the desktop's
// (never the main thread), possibly long after the request or never. A
// desktop without screen capture completes both with nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wynd::platform {

// One display in points, top-left origin on the primary display, y down,
// with its pixels per point.
struct CaptureDisplay {
    std::uint32_t id = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1;
    friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};

struct CaptureApplication {
    std::int64_t pid = 0;
    std::string name;
    friend bool operator==(const CaptureApplication&, const CaptureApplication&) = default;
};

struct CaptureWindow {
    std::uint32_t number = 0;
    std::int64_t pid = 0;
    friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
};

struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureApplication> applications;
    std::vector<CaptureWindow> windows;
};

// An error the desktop reports: its domain, code and description.
struct CaptureError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
};

// The display without every window of `excluded` applications, except the
// windows of `excepted`.
struct CaptureFilter {
    CaptureDisplay display;
    std::vector<CaptureApplication> excluded;
    std::vector<CaptureWindow> excepted;
    // Pixels per point of the display.
    double point_pixel_scale() const { return display.scale; }
};

// The pixel format asked for: blue, green, red, alpha bytes in memory order.
inline constexpr std::uint32_t PIXEL_FORMAT_BGRA = 1111970369;  // 'BGRA'
// The byte order of a 32-bit little-endian pixel.
inline constexpr std::uint32_t BYTE_ORDER_32_LITTLE = 8192;

struct CaptureConfiguration {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool shows_cursor = false;
    std::uint32_t pixel_format = PIXEL_FORMAT_BGRA;
};

// A captured picture as the desktop hands it over: its layout and, when it
// has a data provider, the provider's bytes (none when the copy failed).
struct CapturedImage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bytes_per_row = 0;
    std::uint32_t bits_per_component = 8;
    std::uint32_t bits_per_pixel = 32;
    std::uint32_t byte_order = BYTE_ORDER_32_LITTLE;
    bool has_provider = true;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
};

// Neither an answer nor an error.
struct CaptureNothing {};

using ContentAnswer = std::variant<ShareableContent, CaptureError, CaptureNothing>;
using ImageAnswer = std::variant<CapturedImage, CaptureError, CaptureNothing>;

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    virtual void shareable_content(std::function<void(ContentAnswer)> done) { done(CaptureNothing{}); }

    virtual void screenshot(const CaptureFilter& filter, const CaptureConfiguration& configuration,
                            std::function<void(ImageAnswer)> done) {
        (void)filter;
        (void)configuration;
        done(CaptureNothing{});
    }
};

}  // namespace wynd::platform
