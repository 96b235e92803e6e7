#pragma once
// Quick Look requests: the file list a page previews and the hand-over of
// each request to the panel on the main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/quick_look/rect.hpp"
#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::quick_look {

// One file to preview; only the selected one carries the page rectangle it
// zooms from.
struct PreviewFile {
    std::string path;
    std::optional<CssViewportRect> rect;
    friend bool operator==(const PreviewFile&, const PreviewFile&) = default;
};

enum class RequestKind { open, toggle, update, close };

// The calling page: its web view and the window that holds it.
struct Caller {
    std::string webview;
    std::string window;
};

// Posts the request to the panel on the main thread and waits for its
// answer without a time bound: for open and toggle the caller's window is
// focused first (posted before the request, so it happens first). True
// means the panel was shown, and for close that it is now hidden. Never on
// the main thread.
Result<bool> dispatch(const shell::AppHandle& app, std::vector<PreviewFile> files, const Caller& caller,
                      std::size_t start, RequestKind kind);
Result<bool> open(const shell::AppHandle& app, const Caller& caller, std::vector<PreviewFile> files, std::size_t start,
                  bool toggle);
Result<bool> update(const shell::AppHandle& app, const Caller& caller, std::vector<PreviewFile> files,
                    std::size_t start);
Result<bool> close(const shell::AppHandle& app, const Caller& caller);

// Posts the panel's shutdown to the main thread (any thread).
void shutdown(const shell::AppHandle& app);

}  // namespace wynd::quick_look
