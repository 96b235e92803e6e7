#pragma once
// The backend's dialogs: modal alerts, sheets on a window, progress panels,
// and the native dialogs pages ask for (shell/dialogs.hpp). Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "shell/alert.hpp"
#include "shell/dialogs.hpp"
#include "shell/progress_panel.hpp"

namespace wynd::shell {

using SheetDone = std::function<void(AlertAnswer)>;

class DialogSystem {
public:
    virtual ~DialogSystem() = default;

    // Modal alert on the main thread; posted tasks keep running meanwhile.
    virtual AlertAnswer alert(const AlertRequest& request) = 0;
    // A sheet: an alert on the window `window_label`, modal to that window
    // alone; the loop goes on. `done` runs once on the main thread with the
    // chosen button's index (Escape answers the last of two or more), or the
    // number of buttons when the sheet was ended (`end_sheet`), closed
    // otherwise, or its window went. Fails when the window does not exist or
    // already carries a sheet.
    virtual Result<std::uint64_t> begin_sheet(std::string_view window_label, const AlertRequest& request,
                                              SheetDone done) = 0;
    // Ends the sheet `id` without a button (nothing when it is gone).
    virtual void end_sheet(std::uint64_t id) = 0;
    virtual bool has_sheet(std::string_view window_label) const = 0;
    // Shows a progress panel centred on screen without taking focus from
    // the application's windows or any other; nullptr when this desktop has
    // none (or has shut down). The desktop closes panels still open when it
    // shuts down.
    virtual std::unique_ptr<ProgressPanel> show_progress_panel(const ProgressPanelState& state) {
        (void)state;
        return nullptr;
    }

    // Native dialogs for pages (see shell/dialogs.hpp). Each returns at once
    // and answers through its callback later. False when this desktop has
    // none (or has shut down): the callback is dropped.
    virtual bool show_open_panel(const OpenPanelRequest& request, OpenPanelDone done) {
        (void)request;
        (void)done;
        return false;
    }
    virtual bool show_save_panel(const SavePanelRequest& request, SavePanelDone done) {
        (void)request;
        (void)done;
        return false;
    }
    virtual bool show_message_dialog(const MessageDialogRequest& request, MessageDialogDone done) {
        (void)request;
        (void)done;
        return false;
    }
};

}  // namespace wynd::shell
