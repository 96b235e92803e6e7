#include "observation/environment_capture/picture.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include <unistd.h>

#include "observation/app_windows/observer.hpp"
#include "observation/screencapture/capture.hpp"
#include "shell/app.hpp"

namespace wynd::environment_capture {

namespace {
std::mutex capture_mutex;
Capture installed_capture;

bool reached(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }
}  // namespace

std::string_view name(Failure failure) {
    switch (failure) {
        case Failure::unavailable: return "unavailable";
        case Failure::permission_denied: return "permission_denied";
        case Failure::source_changed: return "source_changed";
        case Failure::window_closed: return "window_closed";
        case Failure::target_changed: return "target_changed";
        case Failure::cancelled: return "cancelled";
        case Failure::timed_out: return "timed_out";
        case Failure::oversized: return "oversized";
        case Failure::failed: return "failed";
    }
    return "failed";
}

Failure from_capture(const capture_error::Failure& failure, std::type_identity<Failure>) {
    if (failure.kind == "timeout") return Failure::timed_out;
    if (failure.kind == "size") return Failure::oversized;
    return Failure::failed;
}

Taken picture_with(Backend& backend, const std::function<bool()>& allowed, const app_windows::Target& target,
                   std::uint32_t max_side) {
    const Deadline deadline = std::chrono::steady_clock::now() + BUDGET;
    const Check check = [deadline]() -> std::expected<void, Failure> {
        if (reached(deadline)) return std::unexpected(Failure::timed_out);
        return {};
    };
    if (reached(deadline)) return std::unexpected(Failure::timed_out);
    if (!allowed()) return std::unexpected(Failure::permission_denied);
    auto first = backend.resolve(target);
    if (!first) return std::unexpected(first.error());
    auto png = backend.picture(*first, deadline, check);
    if (!png) return std::unexpected(png.error());
    if (reached(deadline)) return std::unexpected(Failure::timed_out);
    if (!allowed()) return std::unexpected(Failure::permission_denied);
    auto second = backend.resolve(target);
    if (!second) return std::unexpected(second.error());
    if (!(*first == *second)) return std::unexpected(Failure::target_changed);
    if (auto going = check(); !going) return std::unexpected(going.error());
    return encode(png->bytes, max_side);
}

Taken picture(const shell::AppHandle& app, const app_windows::Target& target, std::uint32_t max_side) {
    Capture capture;
    {
        std::lock_guard lock(capture_mutex);
        capture = installed_capture;
    }
    if (capture) return capture(target, max_side);
    auto source = app_windows::current_source();
    if (!source) return std::unexpected(Failure::unavailable);
    platform::Backend backend(app, std::move(source));
    return picture_with(
        backend, [&app] { return app.facilities().privacy.screen_capture_allowed(); }, target, max_side);
}

void set_capture(Capture capture) {
    std::lock_guard lock(capture_mutex);
    installed_capture = std::move(capture);
}

namespace platform {

struct Backend::State {
    shell::AppHandle app;
    std::shared_ptr<app_windows::Source> source;
};

Backend::Backend(const shell::AppHandle& app, std::shared_ptr<app_windows::Source> source)
    : state_(std::make_unique<State>(State{app, std::move(source)})) {}

Backend::~Backend() = default;

std::expected<std::vector<Display>, Failure> displays(const shell::AppHandle& app, const app_windows::Bounds& window) {
    auto screens =
        app.run_on_main_thread_and_wait([app] { return app.facilities().screens.list(); }, std::chrono::seconds(2));
    if (!screens) return std::unexpected(Failure::unavailable);
    std::vector<Display> out;
    if (screens->empty()) return out;
    // The screens' space has its origin at the primary's bottom-left
    // corner, y upward.
    const auto& primary = screens->front().frame;
    const double top = primary.y + primary.height;
    for (const auto& screen : *screens) {
        if (!screen.number) continue;
        const auto& f = screen.frame;
        if (!(f.width > 0) || !(f.height > 0)) continue;
        const app_windows::Bounds bounds{f.x, top - f.y - f.height, f.width, f.height};
        if (window.x >= bounds.x + bounds.width || bounds.x >= window.x + window.width ||
            window.y >= bounds.y + bounds.height || bounds.y >= window.y + window.height)
            continue;
        const double wide = std::round(f.width * screen.scale), high = std::round(f.height * screen.scale);
        if (!(wide >= 0 && wide <= double(std::numeric_limits<std::uint32_t>::max())) ||
            !(high >= 0 && high <= double(std::numeric_limits<std::uint32_t>::max())))
            continue;
        out.push_back({std::to_string(*screen.number), bounds, wide / f.width, high / f.height});
    }
    return out;
}

std::expected<Resolved, Failure> Backend::resolve(const app_windows::Target& target) {
    auto found = state_->source->resolve(state_->app, target);
    if (!found) {
        switch (found.error()) {
            case app_windows::ResolveFailure::SourceChanged: return std::unexpected(Failure::source_changed);
            case app_windows::ResolveFailure::WindowClosed: return std::unexpected(Failure::window_closed);
            case app_windows::ResolveFailure::TargetChanged: return std::unexpected(Failure::target_changed);
            case app_windows::ResolveFailure::Unavailable: return std::unexpected(Failure::unavailable);
        }
    }
    auto on = displays(state_->app, found->window.bounds);
    if (!on) return std::unexpected(on.error());
    return Resolved{std::move(found->window), std::move(*on), found->number};
}

std::expected<Png, Failure> Backend::picture(const Resolved& resolved, Deadline deadline, const Check& check) {
    if (auto going = check(); !going) return std::unexpected(going.error());
    double scale_x = 1.0, scale_y = 1.0;
    for (const auto& display : resolved.displays) {
        scale_x = std::max(scale_x, display.scale_x);
        scale_y = std::max(scale_y, display.scale_y);
    }
    const double wide = std::ceil(resolved.window.bounds.width * scale_x);
    const double high = std::ceil(resolved.window.bounds.height * scale_y);
    if (!std::isfinite(wide) || !(wide > 0) || !std::isfinite(high) || !(high > 0) || wide > MAX_DIMENSION ||
        high > MAX_DIMENSION || wide * high > double(MAX_PIXELS))
        return std::unexpected(Failure::oversized);
    auto source = state_->source;
    auto bytes = screencapture::capture(
        {"-o", "-a", "-l" + std::to_string(resolved.number)}, PNG_LIMIT, deadline,
        [&]() -> std::expected<void, Failure> {
            if (auto going = check(); !going) return going;
            auto held = source->lifetimes.lock();
            if (!held || !(*held)->active) return std::unexpected(Failure::source_changed);
            return {};
        });
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() > PNG_LIMIT) return std::unexpected(Failure::oversized);
    auto size = header_size(*bytes);
    if (!size) return std::unexpected(size.error());
    auto decoded = decoded_size(*bytes);
    if (!decoded || *decoded != *size) return std::unexpected(Failure::failed);
    return Png{std::move(*bytes), size->first, size->second};
}

}  // namespace platform
}  // namespace wynd::environment_capture
