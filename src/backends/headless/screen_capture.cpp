// The headless desktop's screen capture and its control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/screen_capture.hpp"

#include <algorithm>

#include <unistd.h>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"
#include "base/base64.hpp"

namespace wynd::headless {

platform::ContentAnswer HeadlessScreenCapture::own_content() const {
    platform::ShareableContent content;
    const auto screens = desktop_.screens().list();
    const double top = screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
    std::uint32_t next = 1;
    for (const auto& screen : screens) {
        platform::CaptureDisplay display;
        display.id = screen.number.value_or(next);
        ++next;
        display.x = screen.frame.x;
        display.y = top - screen.frame.y - screen.frame.height;
        display.width = screen.frame.width;
        display.height = screen.frame.height;
        display.scale = screen.scale;
        content.displays.push_back(display);
    }
    content.applications.push_back({::getpid(), "Wynd"});
    for (const auto& label : desktop_.window_labels()) {
        auto attributes = desktop_.native_windows().attributes(label);
        if (attributes && attributes->number != 0 && attributes->number <= UINT32_MAX)
            content.windows.push_back({static_cast<std::uint32_t>(attributes->number), ::getpid()});
    }
    return content;
}

void HeadlessScreenCapture::shareable_content(std::function<void(platform::ContentAnswer)> done) {
    std::optional<platform::ContentAnswer> set;
    bool hold = false;
    {
        std::lock_guard lock(mutex_);
        ++content_requests_;
        set = content_;
        hold = hold_content_;
    }
    platform::ContentAnswer answer = set ? std::move(*set) : own_content();
    if (hold) {
        std::lock_guard lock(mutex_);
        held_.push_back([done = std::move(done), answer = std::move(answer)] { done(answer); });
        return;
    }
    done(std::move(answer));
}

void HeadlessScreenCapture::screenshot(const platform::CaptureFilter& filter,
                                       const platform::CaptureConfiguration& configuration,
                                       std::function<void(platform::ImageAnswer)> done) {
    std::optional<platform::ImageAnswer> set;
    std::uint32_t fill = 0;
    bool hold = false;
    {
        std::lock_guard lock(mutex_);
        set = picture_;
        fill = fill_;
        hold = hold_picture_;
    }
    platform::ImageAnswer answer;
    if (set) {
        answer = std::move(*set);
    } else {
        platform::CapturedImage image;
        image.width = configuration.width;
        image.height = configuration.height;
        image.bytes_per_row = configuration.width * 4;
        auto data = std::make_shared<std::vector<std::uint8_t>>(image.bytes_per_row * image.height);
        const std::uint8_t bgra[4] = {std::uint8_t(fill >> 8), std::uint8_t(fill >> 16), std::uint8_t(fill >> 24),
                                      std::uint8_t(fill)};
        for (std::size_t i = 0; i < data->size(); i += 4) std::copy(bgra, bgra + 4, data->begin() + std::ptrdiff_t(i));
        image.data = std::move(data);
        answer = std::move(image);
    }
    {
        // The request is seen (and, when held, waiting) at once.
        std::lock_guard lock(mutex_);
        screenshots_.push_back({filter, configuration});
        if (hold) {
            held_.push_back([done = std::move(done), answer = std::move(answer)] { done(answer); });
            return;
        }
    }
    done(std::move(answer));
}

void HeadlessScreenCapture::set_content(std::optional<platform::ContentAnswer> content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

void HeadlessScreenCapture::set_fill(std::uint32_t rgba) {
    std::lock_guard lock(mutex_);
    fill_ = rgba;
    picture_.reset();
}

void HeadlessScreenCapture::set_picture(std::optional<platform::ImageAnswer> picture) {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
}

void HeadlessScreenCapture::set_hold(bool content, bool picture) {
    std::lock_guard lock(mutex_);
    hold_content_ = content;
    hold_picture_ = picture;
}

std::size_t HeadlessScreenCapture::release_held() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (auto& completion : held) completion();
    return held.size();
}

std::vector<HeadlessScreenCapture::Request> HeadlessScreenCapture::screenshots() const {
    std::lock_guard lock(mutex_);
    return screenshots_;
}

std::size_t HeadlessScreenCapture::content_requests() const {
    std::lock_guard lock(mutex_);
    return content_requests_;
}

namespace control {
namespace {

std::optional<platform::CaptureError> capture_error_of(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return platform::CaptureError{value.value("domain", std::string()), value.value("code", std::int64_t{0}),
                                  value.value("description", std::string())};
}

// {"op":"screen_capture", any of
//    "content": null (the desktop's own) | "nothing" | {"domain","code","description"} |
//        {"displays":[{"id","frame":[x,y,w,h],"scale"},…],"pids":[…],"windows":[{"number","pid"},…]},
//    "picture": {"fill":<0xRRGGBBAA>} | "nothing" | {"domain","code","description"} |
//        {"width","height","bytesPerRow","bitsPerComponent","bitsPerPixel","byteOrder","base64"},
//    "hold": {"content":<bool>,"picture":<bool>}}
//   -> {"ok":{"contentRequests":n,"screenshots":[{"display","excluded":[pids],"excepted":[numbers],
//       "width","height","showsCursor"},…]}}
std::string screen_capture(HeadlessDesktop& desktop, const Json& request) {
    auto& capture = desktop.screen_capture();
    try {
        if (auto content = request.find("content"); content != request.end()) {
            if (content->is_null()) {
                capture.set_content(std::nullopt);
            } else if (*content == "nothing") {
                capture.set_content(platform::CaptureNothing{});
            } else if (content->contains("domain")) {
                capture.set_content(*capture_error_of(*content));
            } else {
                platform::ShareableContent set;
                for (const auto& d : content->value("displays", Json::array())) {
                    const auto& frame = d.at("frame");
                    set.displays.push_back({d.value("id", std::uint32_t{1}), frame.at(0).get<double>(),
                                            frame.at(1).get<double>(), frame.at(2).get<double>(),
                                            frame.at(3).get<double>(), d.value("scale", 1.0)});
                }
                for (const auto& pid : content->value("pids", Json::array()))
                    set.applications.push_back({pid.get<std::int64_t>(), ""});
                for (const auto& w : content->value("windows", Json::array()))
                    set.windows.push_back({w.value("number", std::uint32_t{0}), w.value("pid", std::int64_t{0})});
                capture.set_content(std::move(set));
            }
        }
        if (auto picture = request.find("picture"); picture != request.end()) {
            if (picture->is_null()) {
                capture.set_picture(std::nullopt);
            } else if (*picture == "nothing") {
                capture.set_picture(platform::CaptureNothing{});
            } else if (picture->contains("domain")) {
                capture.set_picture(*capture_error_of(*picture));
            } else if (picture->contains("fill")) {
                capture.set_fill(picture->at("fill").get<std::uint32_t>());
            } else {
                platform::CapturedImage image;
                image.width = picture->at("width").get<std::uint64_t>();
                image.height = picture->at("height").get<std::uint64_t>();
                image.bytes_per_row = picture->value("bytesPerRow", image.width * 4);
                image.bits_per_component = picture->value("bitsPerComponent", 8u);
                image.bits_per_pixel = picture->value("bitsPerPixel", 32u);
                image.byte_order = picture->value("byteOrder", platform::BYTE_ORDER_32_LITTLE);
                if (auto data = picture->find("base64"); data != picture->end()) {
                    auto bytes = base::base64_decode(data->get<std::string>());
                    if (!bytes) return err("screen_capture: \"base64\" is not Base64.");
                    image.data = std::make_shared<std::vector<std::uint8_t>>(bytes->begin(), bytes->end());
                } else {
                    image.has_provider = false;
                }
                capture.set_picture(std::move(image));
            }
        }
        if (auto hold = request.find("hold"); hold != request.end())
            capture.set_hold(hold->value("content", false), hold->value("picture", false));
    } catch (const Json::exception& error) {
        return err(std::string("screen_capture: ") + error.what());
    }
    Json shots = Json::array();
    for (const auto& shot : capture.screenshots()) {
        Json excluded = Json::array();
        for (const auto& app : shot.filter.excluded) excluded.push_back(app.pid);
        Json excepted = Json::array();
        for (const auto& window : shot.filter.excepted) excepted.push_back(window.number);
        shots.push_back(Json{{"display", shot.filter.display.id},
                             {"excluded", std::move(excluded)},
                             {"excepted", std::move(excepted)},
                             {"width", shot.configuration.width},
                             {"height", shot.configuration.height},
                             {"showsCursor", shot.configuration.shows_cursor}});
    }
    return ok(Json{{"contentRequests", capture.content_requests()}, {"screenshots", std::move(shots)}});
}

// {"op":"screen_capture_release"} -> {"ok":n}: runs the held completions.
std::string screen_capture_release(HeadlessDesktop& desktop, const Json&) {
    return ok(desktop.screen_capture().release_held());
}

constexpr Operation kScreenCaptureOperations[] = {
    {"screen_capture", screen_capture},
    {"screen_capture_release", screen_capture_release},
};

}  // namespace

std::span<const Operation> screen_capture_operations() { return kScreenCaptureOperations; }

}  // namespace control
}  // namespace wynd::headless
