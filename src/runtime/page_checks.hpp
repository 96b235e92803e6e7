#pragma once
// Which page is calling, for the modules below the interface switch (the
// fetch proxy, the capture commands, the canvas pane's records). The switch
// knows which remote interface is active and owns the checks
// (interface/skin/own_page.hpp); the entry hands them down here once, before
// the first page call, and any thread reads them afterwards. Until then
// every check refuses.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd {

struct PageChecks {
    // The caller's URL when it is an own page, or the active remote
    // interface's page in `main`; otherwise the refusal.
    std::function<Result<std::string>(const shell::AppHandle&, std::string_view label, std::string_view url)>
        shell_or_page_url;
    std::function<Result<std::string>(const shell::AppHandle&, const shell::WebviewWindow&)> shell_or_page_url_of;
    // Passes only for the active remote interface's page in `main`.
    std::function<Status(const shell::AppHandle&, std::string_view label, std::string_view url)> check_active_page;
    // Passes only for an own page.
    std::function<Status(const shell::AppHandle&, const shell::WebviewWindow&)> require_shell;
    // Passes only for the active remote interface's canvas page, and not
    // while the interfaces are being switched.
    std::function<Status(const shell::AppHandle&, const shell::WebviewWindow&)> require_cobalt_pane;
};

// Installs the checks (replacing any installed before).
void set_page_checks(PageChecks checks);

// The installed checks.
const PageChecks& page_checks();

}  // namespace wynd
