#pragma once
// The headless desktop's screen capture. What it can capture is, unless a
// test sets it, the desktop's screens (turned to the top-left space, y =
// primary height − y − height), this process, and the application's windows
// with their numbers. A screenshot is, unless a test sets its bytes, the
// asked size filled with one colour, as 32-bit little-endian BGRA. A test
// may instead make either request answer an error or nothing, or hold its
// completion until it releases it (late) or never (the desktop drops it).
// Completions run on the requesting thread, or on the releasing one.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/screen_capture.hpp"

namespace wynd::headless {

class HeadlessDesktop;

class HeadlessScreenCapture final : public platform::ScreenCapture {
public:
    explicit HeadlessScreenCapture(HeadlessDesktop& desktop) : desktop_(desktop) {}

    void shareable_content(std::function<void(platform::ContentAnswer)> done) override;
    void screenshot(const platform::CaptureFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::ImageAnswer)> done) override;

    // ---- what a test sets -------------------------------------------------
    // The content answered from now on; nullopt returns to the desktop's own.
    void set_content(std::optional<platform::ContentAnswer> content);
    // The picture: fill colour (0xRRGGBBAA) of the asked size, or a set
    // picture or answer; nullopt returns to the fill.
    void set_fill(std::uint32_t rgba);
    void set_picture(std::optional<platform::ImageAnswer> picture);
    // Holds completions instead of answering (content, picture).
    void set_hold(bool content, bool picture);
    // Runs the held completions with the answers they would have had.
    std::size_t release_held();

    // ---- what a test reads -----------------------------------------------
    struct Request {
        platform::CaptureFilter filter;
        platform::CaptureConfiguration configuration;
    };
    std::vector<Request> screenshots() const;
    std::size_t content_requests() const;

private:
    platform::ContentAnswer own_content() const;

    HeadlessDesktop& desktop_;
    mutable std::mutex mutex_;
    std::optional<platform::ContentAnswer> content_;
    std::optional<platform::ImageAnswer> picture_;
    std::uint32_t fill_ = 0x336699ff;
    bool hold_content_ = false;
    bool hold_picture_ = false;
    std::vector<std::function<void()>> held_;
    std::vector<Request> screenshots_;
    std::size_t content_requests_ = 0;
};

}  // namespace wynd::headless
