#include "exchange/annotation/screenshot/screenshot.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "base/exec/future.hpp"
#include "shell/app.hpp"

namespace wynd::annotation::screenshot {
namespace {

using capture_error::Failure;

Failure failure(const char* kind, const char* message) { return Failure::make(kind, message); }

Failure native(const platform::CaptureError& error) {
    return Failure::native({error.domain, error.code, error.description});
}

bool within_a_point(const platform::CaptureDisplay& display, const islands::geometry::Bounds& bounds) {
    return std::abs(display.x - bounds.x) < 1 && std::abs(display.y - bounds.y) < 1 &&
           std::abs(display.width - bounds.width) < 1 && std::abs(display.height - bounds.height) < 1;
}

// The one slot both completions answer into; the first answer counts.
using Slot = base::Promise<Outcome>;

void on_picture(Slot& slot, platform::ImageAnswer answer) {
    if (const auto* image = std::get_if<platform::CapturedImage>(&answer)) slot.set_value(pixels(*image));
    else if (const auto* error = std::get_if<platform::CaptureError>(&answer))
        slot.set_value(std::unexpected(native(*error)));
    else slot.set_value(std::unexpected(failure("capture", "Screen capture returned no image.")));
}

void on_content(platform::ScreenCapture& capture, std::shared_ptr<Slot> slot, const islands::geometry::Bounds& bounds,
                std::optional<std::uint32_t> keep, platform::ContentAnswer answer) {
    if (const auto* error = std::get_if<platform::CaptureError>(&answer)) {
        slot->set_value(std::unexpected(native(*error)));
        return;
    }
    const auto* content = std::get_if<platform::ShareableContent>(&answer);
    if (content == nullptr) {
        slot->set_value(std::unexpected(failure("target", "Cannot enumerate capture displays.")));
        return;
    }
    const platform::CaptureDisplay* display = nullptr;
    for (const auto& candidate : content->displays) {
        if (within_a_point(candidate, bounds)) {
            display = &candidate;
            break;
        }
    }
    if (display == nullptr) {
        slot->set_value(std::unexpected(failure("target", "The annotation display is no longer available.")));
        return;
    }
    platform::CaptureFilter filter;
    filter.display = *display;
    const std::int64_t own = ::getpid();
    for (const auto& application : content->applications)
        if (application.pid >= 0 && application.pid == own) filter.excluded.push_back(application);
    if (filter.excluded.empty()) {
        slot->set_value(std::unexpected(failure("capture", "Cannot exclude Wynd from the screenshot.")));
        return;
    }
    if (keep) {
        for (const auto& window : content->windows)
            if (window.number == *keep) filter.excepted.push_back(window);
    }
    // The service hands the scale as a 32-bit float.
    const double scale = static_cast<double>(static_cast<float>(filter.point_pixel_scale()));
    platform::CaptureConfiguration configuration;
    configuration.width = pixel_length(bounds.width, scale);
    configuration.height = pixel_length(bounds.height, scale);
    configuration.shows_cursor = false;
    configuration.pixel_format = platform::PIXEL_FORMAT_BGRA;
    capture.screenshot(filter, configuration,
                       [slot = std::move(slot)](platform::ImageAnswer picture) { on_picture(*slot, std::move(picture)); });
}

}  // namespace

std::uint64_t pixel_length(double points, double scale) {
    const double length = std::round(points * scale);
    if (!(length > 0)) return 0;
    if (length >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(length);
}

Outcome capture(const shell::AppHandle& app, const islands::geometry::Bounds& bounds,
                std::optional<std::uint32_t> keep) {
    auto slot = std::make_shared<Slot>(base::default_clock());
    auto answer = slot->future();
    auto& capture = app.facilities().screen_capture;
    // The completions hold the slot, never the application: a late one
    // finds the waiting side gone and its answer is dropped.
    capture.shareable_content([&capture, slot, bounds, keep](platform::ContentAnswer content) mutable {
        on_content(capture, std::move(slot), bounds, keep, std::move(content));
    });
    slot.reset();
    auto result = answer.wait_for(CAPTURE_LIMIT);
    if (!result) return std::unexpected(failure("timeout", "Screen capture timed out. Retry Done."));
    return std::move(*result);
}

Outcome pixels(const platform::CapturedImage& image) {
    if (image.bits_per_component != 8 || image.bits_per_pixel != 32 ||
        image.byte_order != platform::BYTE_ORDER_32_LITTLE)
        return std::unexpected(failure("capture", "Screen capture returned an unsupported pixel format."));
    if (!image.has_provider) return std::unexpected(failure("capture", "Screen capture has no pixels."));
    if (!image.data) return std::unexpected(failure("capture", "Screen capture has no data."));
    const unsigned __int128 row = static_cast<unsigned __int128>(image.width) * 4;
    if (image.bytes_per_row < row ||
        image.data->size() < static_cast<unsigned __int128>(image.height) * image.bytes_per_row)
        return std::unexpected(failure("capture", "Screen capture returned incomplete pixels."));
    if (image.width > UINT32_MAX) return std::unexpected(failure("size", "Screen capture is too wide."));
    if (image.height > UINT32_MAX) return std::unexpected(failure("size", "Screen capture is too tall."));

    annotate::Image out;
    out.width = static_cast<std::uint32_t>(image.width);
    out.height = static_cast<std::uint32_t>(image.height);
    const std::size_t out_row = std::size_t(out.width) * 4;
    out.pixels.resize(out_row * out.height);
    if (out.pixels.size() != std::size_t(image.width) * image.height * 4)
        return std::unexpected(failure("capture", "Could not read screen capture pixels."));
    const std::uint8_t* in = image.data->data();
    std::uint8_t* to = out.pixels.data();
    static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
    // Pixels as little-endian words (blue, green, red, alpha from the low
    // byte up) turned into red, green, blue and an opaque alpha, four at a
    // time in a vector register, the rest of a row one by one.
    using Words = std::uint32_t __attribute__((vector_size(16)));
    auto swap = [](auto word) { return ((word >> 16) & 0xFFu) | (word & 0xFF00u) | ((word & 0xFFu) << 16) | 0xFF000000u; };
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* from = in + std::size_t(y) * image.bytes_per_row;
        std::uint8_t* row = to + std::size_t(y) * out_row;
        std::size_t x = 0;
        for (; x + 16 <= out_row; x += 16) {
            Words words;
            std::memcpy(&words, from + x, 16);
            words = swap(words);
            std::memcpy(row + x, &words, 16);
        }
        for (; x < out_row; x += 4) {
            std::uint32_t word;
            std::memcpy(&word, from + x, 4);
            word = swap(word);
            std::memcpy(row + x, &word, 4);
        }
    }
    return out;
}

}  // namespace wynd::annotation::screenshot
