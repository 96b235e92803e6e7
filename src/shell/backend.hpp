#pragma once
// The interface between the shell and a desktop backend (headless, gtk): the
// thing a backend module hands out. A backend is made of four parts, each an
// interface of its own: its loop (shell/loop.hpp), its windows
// (shell/window_system.hpp), their web views (shell/web_views.hpp) and its
// dialogs (shell/dialog_system.hpp); and it hands out the desktop facilities
// (shell/facilities.hpp).
//
// Threads: the backend's loop owns the main thread, the thread that created
// the backend. The parts and the facilities may be asked for from any
// thread; each part's header says which threads may call its members.
//
// The backend reports what happens on the desktop to its BackendHost (the
// shell), always on the main thread.

#include <string>
#include <string_view>
#include <vector>

#include "shell/dialog_system.hpp"
#include "shell/events.hpp"
#include "shell/facilities.hpp"
#include "shell/invoke.hpp"
#include "shell/loop.hpp"
#include "shell/scheme.hpp"
#include "shell/web_views.hpp"
#include "shell/window.hpp"
#include "shell/window_system.hpp"

namespace wynd::shell {

// What a backend reports to the shell (main thread only).
class BackendHost {
public:
    virtual ~BackendHost() = default;

    // A page called a command. The responder's deliver function carries the
    // answer back to the page (and must be callable from any thread).
    virtual void on_invoke(InvokeRequest request, Responder responder) = 0;

    // A frame of the web view is about to navigate; false cancels it. Asks
    // the handler of the window's config (none: true).
    virtual bool on_navigation(const std::string& webview_label, const NavigationRequest& request) = 0;

    // A page of the web view asked for a new window at `url`; the desktop
    // makes none.
    virtual void on_new_window(const std::string& webview_label, const std::string& url) = 0;

    // Whether the web view shows one of the application's own pages, which
    // take text, HTML and picture drags as well as files.
    virtual bool is_own_page(const std::string& webview_label) {
        (void)webview_label;
        return false;
    }

    // A web view started or finished loading a page.
    virtual void on_page_load(const std::string& webview_label, const PageLoadEvent& event) = 0;

    // A window event. For CloseRequested the backend closes the window after
    // this returns unless the event was prevented; it then reports Destroyed.
    virtual void on_window_event(const WindowEvent& event) = 0;

    // A web view requested a URL of a registered scheme.
    virtual void on_scheme_request(const std::string& scheme, const std::string& webview_label,
                                   SchemeRequest request, SchemeResponder responder) = 0;

    // The user or the system asked the application to quit (quit menu,
    // session end). The shell turns it into an ExitRequested run event.
    virtual void on_quit_requested() = 0;

    // URLs were opened with the application.
    virtual void on_opened(std::vector<std::string> urls) = 0;

    // The application was opened again while running.
    virtual void on_reopen(bool has_visible_windows) = 0;

    // The application became the active application (true) or stopped
    // being it (false).
    virtual void on_application_active(bool active) { (void)active; }

    // A window was minimized (true) or brought back (false).
    virtual void on_window_minimized(const std::string& label, bool minimized) {
        (void)label;
        (void)minimized;
    }
};

class Backend {
public:
    virtual ~Backend() = default;

    // "headless" or "gtk".
    virtual std::string_view name() const = 0;

    // Called once by the shell before anything else.
    virtual void attach(BackendHost* host) = 0;

    // The parts; each lives as long as the backend.
    virtual Loop& loop() = 0;
    virtual WindowSystem& window_system() = 0;
    virtual WebViews& web_views() = 0;
    virtual DialogSystem& dialog_system() = 0;

    // The desktop's facilities; the struct and every facility in it live as
    // long as the backend.
    virtual const Facilities& facilities() const = 0;

    // --- what the desktop hands the application -------------------------------
    // Any thread: URLs were opened with the application (given at launch, or
    // handed over by another launch); reported to the host's on_opened on
    // the main thread.
    virtual void open_urls(std::vector<std::string> urls) = 0;
    // Any thread: the application was opened again while running; reported
    // to the host's on_reopen on the main thread, with whether a window is
    // visible.
    virtual void reopen() = 0;
};

}  // namespace wynd::shell
