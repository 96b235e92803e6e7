#pragma once
// Annotated screenshots for Lantern's pages: the frame check every
// annotation command passes, the capture of the overlay's display with the
// drawing laid over it, and the saving of a finished annotation. Every
// failure is a capture_error::Failure.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "exchange/annotate/image.hpp"
#include "observation/capture_error/failure.hpp"
#include "overlay/islands/geometry.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::annotation {

using Json = nlohmann::ordered_json;
template <class T>
using Outcome = std::expected<T, capture_error::Failure>;

// The event the calling frame receives once the screen has been taken.
inline constexpr std::string_view CAPTURED_EVENT = "wynd:annotation-captured";

// The calling page may use the annotation commands: Lantern is the
// interface in use and not switched away from, the page is an own page (or
// the remote interface's), and its window is a render frame. Otherwise one
// sentence, "Annotation requires Lantern." first.
Status require_frame(const shell::AppHandle& app, std::string_view window_label, std::string_view webview_label,
                     std::string_view url);

// The annotations folder: `annotations` in the application's cache folder.
Result<std::filesystem::path> annotations_folder(const shell::AppHandle& app);

// The display of `bounds` without this application's windows except the
// main window (when it answers within 2 s).
Outcome<annotate::Image> capture(const shell::AppHandle& app, const islands::geometry::Bounds& bounds);

// The capture job: the Screen Recording gate, the drawing decoded, the
// screenshot, the event to `label`, the drawing laid over it and saved.
// Answers `path`, `width`, `height`, `bounds`, `scale`.
Outcome<Json> capture_job(const shell::AppHandle& app, const std::string& label, std::span<const std::uint8_t> drawing,
                          const islands::geometry::Bounds& bounds);

// Decodes a finished annotation and stores it. Answers `path`, `width`,
// `height`.
Outcome<Json> save_png(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes);

// The page commands annotation_check, annotation_capture and annotation_save.
std::vector<dispatch::Command> commands();

}  // namespace wynd::annotation
