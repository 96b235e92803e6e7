// The annotation commands. Each runs its checks on the command's task and
// its blocking work (the access request, the capture, the decoding and
// writing) as one job on the blocking pool; a job that ends without an
// answer is answered with the command's own failure.

#include <memory>
#include <optional>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/annotate/composite.hpp"
#include "exchange/annotate/png.hpp"
#include "exchange/annotate/write.hpp"
#include "exchange/annotation/annotation.hpp"
#include "exchange/annotation/lease.hpp"
#include "exchange/annotation/screenshot/screenshot.hpp"
#include "exchange/files/paths.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/preference.hpp"
#include "interface/wynd_window/presence.hpp"
#include "overlay/displays/displays.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::annotation {
namespace {

using capture_error::Failure;

Failure from_access(const screen_recording::Error& error) {
    return Failure{error.kind, error.message, error.domain, error.code};
}

// Holds the call while its job is queued or running; when the job ends
// without answering, the last holder answers with the command's failure.
struct PendingCall {
    PendingCall(dispatch::Call call, Failure stopped) : call(std::move(call)), stopped(std::move(stopped)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!call.answered()) call.fail_record(stopped.error_value());
    }
    void answer(Outcome<Json> outcome) {
        if (outcome) call.ok(std::move(*outcome));
        else call.fail_record(outcome.error().error_value());
    }
    dispatch::Call call;
    Failure stopped;
};

template <class Job>
void run_job(dispatch::Call& call, Failure stopped, Job job) {
    auto pending = std::make_shared<PendingCall>(std::move(call), std::move(stopped));
    base::Executor::global().spawn_blocking([pending, job = std::move(job)]() mutable {
        try {
            pending->answer(job(pending->call.app()));
        } catch (...) {
            // The pending call answers with the command's failure.
        }
    });
}

void refuse(dispatch::Call& call, const char* kind, std::string message) {
    call.fail_record(Failure::make(kind, std::move(message)).error_value());
}

Status frame_check(const dispatch::Call& call) {
    const auto& request = call.request();
    return require_frame(call.app(), request.window_label, request.webview_label, request.url);
}

void annotation_check(dispatch::Call& call) {
    if (auto frame = frame_check(call); !frame) return refuse(call, "access", frame.error());
    run_job(call, Failure::make("request", "Screen Recording authorization stopped unexpectedly."),
            [](const shell::AppHandle& app) -> Outcome<Json> {
                if (auto granted = screen_recording::request_access(app, "annotation_check"); !granted)
                    return std::unexpected(from_access(granted.error()));
                return true;
            });
}

void annotation_capture(dispatch::Call& call) {
    const auto& request = call.request();
    if (auto frame = frame_check(call); !frame) return refuse(call, "access", frame.error());
    auto identity = displays::render_frame_identity(call.app(), request.window_label);
    if (!identity) return refuse(call, "target", identity.error());
    if (identity->kind != displays::registry::RenderFrameKind::overlay)
        return refuse(call, "access", "Capture must originate from the drawing overlay.");
    const auto* bytes = std::get_if<shell::Bytes>(&request.payload);
    if (bytes == nullptr) return refuse(call, "input", "Expected transparent drawing PNG bytes.");
    auto lease = CaptureLease::acquire();
    if (!lease) return refuse(call, "busy", lease.error());
    auto bounds = displays::frame_bounds(call.app(), request.window_label);
    if (!bounds) {
        lease->release();
        return refuse(call, "target", bounds.error());
    }
    auto held = std::make_shared<CaptureLease>(std::move(*lease));
    run_job(call, Failure::make("capture", "Screen capture stopped unexpectedly."),
            [held, label = request.window_label, drawing = *bytes,
             bounds = *bounds](const shell::AppHandle& app) -> Outcome<Json> {
                auto outcome = capture_job(app, label, drawing, bounds);
                held->release();
                return outcome;
            });
}

void annotation_save(dispatch::Call& call) {
    if (auto frame = frame_check(call); !frame) return refuse(call, "access", frame.error());
    const auto* bytes = std::get_if<shell::Bytes>(&call.request().payload);
    if (bytes == nullptr) return refuse(call, "input", "Expected annotated PNG bytes.");
    auto folder = annotations_folder(call.app());
    if (!folder) return refuse(call, "storage", "Cannot locate the annotation folder.");
    run_job(call, Failure::make("storage", "Saving the annotation stopped unexpectedly."),
            [folder = *folder, png = *bytes](const shell::AppHandle&) -> Outcome<Json> { return save_png(folder, png); });
}

}  // namespace

Status require_frame(const shell::AppHandle& app, std::string_view window_label, std::string_view webview_label,
                     std::string_view url) {
    if (skin::current(app) || skin::is_active(app)) return base::fail("Annotation requires Lantern.");
    if (auto page = skin::shell_or_page_url(app, webview_label, url); !page) return base::fail(page.error());
    if (auto identity = displays::render_frame_identity(app, std::string(window_label)); !identity)
        return base::fail(identity.error());
    return base::ok();
}

Result<std::filesystem::path> annotations_folder(const shell::AppHandle& app) {
    auto cache = app.folder(shell::Folder::cache);
    if (!cache) return std::unexpected(cache.error());
    return *cache / "annotations";
}

Outcome<annotate::Image> capture(const shell::AppHandle& app, const islands::geometry::Bounds& bounds) {
    std::optional<std::uint32_t> keep;
    if (auto number = wynd_window::capture_number(app)) keep = *number;
    return screenshot::capture(app, bounds, keep);
}

Outcome<Json> capture_job(const shell::AppHandle& app, const std::string& label, std::span<const std::uint8_t> drawing,
                          const islands::geometry::Bounds& bounds) {
    if (auto granted = screen_recording::require_access(app, "annotation_capture"); !granted)
        return std::unexpected(from_access(granted.error()));
    auto overlay = annotate::decode_png(drawing);
    if (!overlay) return std::unexpected(Failure::make("input", "The drawing could not be read."));
    auto picture = capture(app, bounds);
    if (!picture) return std::unexpected(picture.error());
    app.emit_to(label, CAPTURED_EVENT, nullptr);
    annotate::composite(*picture, *overlay);
    overlay.reset();
    auto folder = annotations_folder(app);
    if (!folder) return std::unexpected(Failure::make("storage", "Cannot locate the annotation folder."));
    auto path = annotate::write(*folder, *picture);
    if (!path) return std::unexpected(Failure::make("storage", path.error()));
    Json reply = Json::object();
    reply["path"] = files::shown(*path);
    reply["width"] = picture->width;
    reply["height"] = picture->height;
    reply["bounds"] = bounds;
    reply["scale"] = static_cast<double>(picture->width) / bounds.width;
    return reply;
}

Outcome<Json> save_png(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes) {
    auto image = annotate::decode_png(bytes);
    if (!image) return std::unexpected(Failure::make("input", "The annotated output could not be read."));
    auto path = annotate::write(folder, *image);
    if (!path) return std::unexpected(Failure::make("storage", path.error()));
    Json reply = Json::object();
    reply["path"] = files::shown(*path);
    reply["width"] = image->width;
    reply["height"] = image->height;
    return reply;
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"annotation_check", Thread::async, annotation_check},
        {"annotation_capture", Thread::async, annotation_capture},
        {"annotation_save", Thread::async, annotation_save},
    };
}

}  // namespace wynd::annotation
