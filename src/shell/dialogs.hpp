#pragma once
// The desktop's native dialogs for pages: the open panel (several files or
// one folder), the save panel and a message dialog. Each is shown by a
// main-thread call that returns at once; the answer comes later through its
// callback, on the main thread. Several may be open at once. A desktop that
// cannot show one answers false and drops the callback unanswered.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace wynd::shell {

class AppHandle;

struct OpenPanelRequest {
    enum class Choose { files, folder };
    Choose choose = Choose::files;  // several files, or one folder
    std::string title;
};

// One chosen item: its path, or a URL when the desktop gives one instead.
struct PanelEntry {
    enum class Kind { path, url };
    Kind kind = Kind::path;
    std::string value;
    friend bool operator==(const PanelEntry&, const PanelEntry&) = default;
};

// The chosen items in the panel's order; nullopt when cancelled.
using OpenPanelAnswer = std::optional<std::vector<PanelEntry>>;
using OpenPanelDone = std::function<void(OpenPanelAnswer)>;

struct SavePanelRequest {
    std::optional<std::string> title;   // shown as the panel's message line
    std::optional<std::string> name;    // the proposed file name
    std::optional<std::string> folder;  // the starting folder
};

// The chosen path; nullopt when cancelled.
using SavePanelAnswer = std::optional<std::string>;
using SavePanelDone = std::function<void(SavePanelAnswer)>;

// A non-modal message with one OK button.
struct MessageDialogRequest {
    std::string title;
    std::string text;
    bool error = true;  // the error style
};

using MessageDialogDone = std::function<void()>;

// From a thread other than the main thread: shows the dialog and blocks the
// caller until it is answered (no time limit). Fails when the desktop has no
// such dialog, the loop has ended, or the dialog went away unanswered (the
// desktop shut down).
Result<OpenPanelAnswer> open_panel(const AppHandle& app, OpenPanelRequest request);
Result<SavePanelAnswer> save_panel(const AppHandle& app, SavePanelRequest request);
Status message_dialog(const AppHandle& app, MessageDialogRequest request);

}  // namespace wynd::shell
