#include "interface/skin/own_page.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <thread>

#include "app/opener/opener.hpp"
#include "base/log.hpp"
#include "context/dev_origin.hpp"
#include "context/own_origins.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "observation/app_identities/open_in_app.hpp"
#include "shell/app.hpp"

namespace wynd {

bool allow_navigation(std::string_view url) {
    return navigable(url, shell::DEFAULT_PAGE_SCHEME, dev_origin(), skin::origin());
}

}  // namespace wynd

namespace wynd::skin {
namespace {

// Schemes that never leave the application: local files and shares, the
// engine's and the shell's own, and scripts.
constexpr std::array<std::string_view, 16> kLocalSchemes = {
    "afp",  "dav",  "ftp",  "ipc",   "nfs",   "smb",       "blob",      "cifs",
    "data", "file", "about", "asset", "wynd-page", "wynd-file", "shortcuts", "javascript"};

#if defined(__linux__)
// On Linux `gio open` mounts and opens the virtual file systems of GIO as it
// would a file or a share, so their schemes stay inside too.
constexpr std::array<std::string_view, 19> kDesktopLocalSchemes = {
    "admin", "afc",  "archive",      "burn",    "cdda", "computer", "davs",  "dns-sd", "ftps", "google-drive",
    "gphoto2", "mtp", "network", "obex", "onedrive", "recent", "sftp", "trash", "wsdd"};
#else
constexpr std::array<std::string_view, 0> kDesktopLocalSchemes = {};
#endif

bool local_scheme(std::string_view scheme) {
    return std::find(kLocalSchemes.begin(), kLocalSchemes.end(), scheme) != kLocalSchemes.end() ||
           std::find(kDesktopLocalSchemes.begin(), kDesktopLocalSchemes.end(), scheme) != kDesktopLocalSchemes.end();
}

Result<std::string> webview_url_of(const shell::WebviewWindow& webview) {
    auto url = webview.url();
    if (!url) return base::fail(url.error());
    return std::move(*url);
}

}  // namespace

Status check_active_page(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    const std::string serialized = serialize_origin(url);
    if (!is_active(app) || label != "main") return base::fail(std::string(ACTIVE_PAGE_REFUSAL));
    auto remote = origin();
    if (remote && *remote == serialized) return base::ok();
    return base::fail(std::string(ACTIVE_PAGE_REFUSAL));
}

Status require_shell(const shell::AppHandle& app, std::string_view url) {
    if (navigable(url, page_scheme_of(app), dev_origin(), std::nullopt)) return base::ok();
    return base::fail(std::string(SHELL_REFUSAL));
}

Status require_shell(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    auto url = webview_url_of(webview);
    if (!url) return base::fail(url.error());
    return require_shell(app, *url);
}

Result<std::string> active_page(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    auto url = webview_url_of(webview);
    if (!url) return url;
    if (auto checked = check_active_page(app, webview.label(), *url); !checked) return base::fail(checked.error());
    return url;
}

Result<std::string> shell_or_page_url(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    if (navigable(url, page_scheme_of(app), dev_origin(), std::nullopt)) return std::string(url);
    if (auto checked = check_active_page(app, label, url); !checked) return base::fail(checked.error());
    return std::string(url);
}

Result<std::string> shell_or_page_url(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    auto url = webview_url_of(webview);
    if (!url) return url;
    return shell_or_page_url(app, webview.label(), *url);
}

Status require_cobalt_pane(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    if (TRANSITIONING.load()) return base::fail(std::string(SWITCHING_REFUSAL));
    if (auto checked = check_active_page(app, label, url); !checked) return checked;
    auto parsed = context::read_url(url);
    if (parsed && cobalt_pane_page(*parsed)) return base::ok();
    return base::fail(std::string(ACTIVE_PAGE_REFUSAL));
}

Status require_cobalt_pane(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    if (TRANSITIONING.load()) return base::fail(std::string(SWITCHING_REFUSAL));
    auto url = webview_url_of(webview);
    if (!url) return base::fail(url.error());
    return require_cobalt_pane(app, webview.label(), *url);
}

bool cobalt_pane_page(const context::Url& url) {
    return wynd_ui_deployment(url) && !url.port && !url.has_credentials() &&
           (url.path == "/cobalt" || url.path == "/cobalt/");
}

bool may_open_outside(std::string_view text) {
    auto url = context::read_url(text);
    return url && !local_scheme(url->scheme) && !url->has_credentials();
}

bool navigate_or_open(const shell::AppHandle& app, const shell::NavigationRequest& request) {
    // A child frame's navigation does not leave the page it is part of.
    if (!request.main_frame) return true;
    if (allow_navigation(request.url)) return true;
    if (may_open_outside(request.url)) open_outside(app, request.url);
    return false;
}

void open_link_window(const shell::AppHandle& app, std::string_view url) {
    if (may_open_outside(url)) open_outside(app, std::string(url));
}

void attach_interface_handlers(const shell::AppHandle& app, shell::WindowConfig& config) {
    // The handlers live in the application's own tables: they hold it weakly
    // so that it can still go away.
    std::weak_ptr<shell::AppCore> weak = app.core();
    config.navigation_handler = [weak](const shell::NavigationRequest& request) {
        auto core = weak.lock();
        if (!core) return false;
        return navigate_or_open(shell::AppHandle(std::move(core)), request);
    };
    config.new_window_handler = [weak](const std::string& url) {
        if (auto core = weak.lock()) open_link_window(shell::AppHandle(std::move(core)), url);
    };
}

void open_outside(const shell::AppHandle& app, std::string url) {
    auto parsed = context::read_url(url);
    std::string scheme = parsed ? parsed->scheme : std::string(url.substr(0, url.find(':')));
    try {
        std::thread([app, url = std::move(url), scheme] {
            pthread_setname_np(pthread_self(), "wynd-open-link");
            if (app_identities::open_in_app(app, url)) return;
            auto opened = opener::open_url(app, url);
            if (!opened) base::write_stderr("Wynd could not open a " + scheme + " link: " + opened.error() + "\n");
            else if (!*opened) base::write_stderr("Wynd could not open a " + scheme + " link.\n");
        }).detach();
    } catch (const std::system_error& error) {
        base::write_stderr("Wynd could not open a " + scheme + " link: " + error.what() + "\n");
    }
}

InterfaceSwitch interface_switch_view() {
    return {
        .shell_or_page_url = [](const shell::AppHandle& app, std::string_view label,
                                std::string_view url) { return shell_or_page_url(app, label, url); },
        .shell_or_page_url_of = [](const shell::AppHandle& app,
                                   const shell::WebviewWindow& webview) { return shell_or_page_url(app, webview); },
        .check_active_page = [](const shell::AppHandle& app, std::string_view label,
                                std::string_view url) { return check_active_page(app, label, url); },
        .require_shell = [](const shell::AppHandle& app,
                            const shell::WebviewWindow& webview) { return require_shell(app, webview); },
        .require_cobalt_pane = [](const shell::AppHandle& app,
                                  const shell::WebviewWindow& webview) { return require_cobalt_pane(app, webview); },
        .current = [](const shell::AppHandle& app) { return current(app); },
        .is_active = [](const shell::AppHandle& app) { return is_active(app); },
        .transitioning = [] { return TRANSITIONING.load(); },
        .attach_interface_handlers = [](const shell::AppHandle& app,
                                        shell::WindowConfig& config) { attach_interface_handlers(app, config); },
    };
}

}  // namespace wynd::skin
