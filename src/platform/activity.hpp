#pragma once
// The activity facility: whether the application is the active one on the
// desktop and whether one of its windows is minimized. The desktop reports
// changes of both to the shell (BackendHost::on_application_active,
// BackendHost::on_window_minimized), which hands them to the observers
// registered with AppHandle::observe_activity.
//
// The desktop the application runs on provides it
// (shell::Facilities::activity); modules reach it through the application
// handle (app.facilities().activity). Every member may be called from any
// thread. The defaults answer as a desktop without the notion: the application
// is always active and no window is ever minimized.

#include <string_view>

#include "base/error.hpp"

namespace wynd::platform {

class Activity {
public:
    virtual ~Activity() = default;

    // Whether the application is the active application.
    virtual bool application_active() const { return true; }

    // Whether the window `label` is minimized; an error when there is no
    // such window.
    virtual Result<bool> window_minimized(std::string_view label) const {
        (void)label;
        return false;
    }
};

}  // namespace wynd::platform
