#pragma once
// The headless desktop's workspace: it records what the application asked
// it to open outside, in order, for tests and the control socket
// ({"op":"opened_external"}, {"op":"open_requests"}), launches nothing and
// answers what tests set ({"op":"open_answer"}), unless a test names a tool
// (WYND_OPENER_TOOL), which then runs with the macOS tool line ("open" and
// its options). The applications that open files are a table tests set
// ({"op":"set_file_apps"}): applications by bundle identifier, and per file
// its default application and the ones able to open it. Finished downloads
// are recorded in order ({"op":"noted_downloads"}). Outside applications'
// own links open as on macOS unless a test sets the Linux way, through the
// handlers of their schemes, and which schemes have a handler
// ({"op":"scheme_handlers"}).

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.hpp"

namespace wynd::headless {

class HeadlessWorkspace final : public platform::Workspace {
public:
    // Records the request; gives the answer set with `set_answer` (true
    // unless a test set another), or the named tool. Any thread.
    Result<platform::Preparation> prepare(const platform::OpenRequest& request) override;

    // What opening answers from now on: true (opened), false (the desktop
    // declined) or an error sentence. Any thread.
    void set_answer(Result<bool> answer);
    // Whether opening ends by an exception from now on, as a call into the
    // system that fails outright would: the task carrying the request fails
    // instead of answering. The request is still recorded. Any thread.
    void set_throws(bool throws);

    // The URLs the application asked to open (links in the browser, in an
    // application), in order. Any thread.
    std::vector<std::string> opened_outside() const;
    // Every request, in order. Any thread.
    std::vector<platform::OpenRequest> requests() const;

    // The applications of files: answered from the table. Any thread.
    std::optional<platform::Application> default_application(const std::string& path) override;
    std::vector<platform::Application> applications_for(const std::string& path) override;
    std::optional<platform::Application> application_for_identifier(const std::string& identifier) override;
    // Records the path. Any thread.
    void note_download(const std::string& path) override;

    // The table of applications (replacing the one before). Any thread.
    struct FileApps {
        // Application paths by bundle identifier.
        std::map<std::string, std::string> by_identifier;
        // Per file path: its default application's path.
        std::map<std::string, std::string> defaults;
        // Per file path: the applications able to open it, in order.
        std::map<std::string, std::vector<std::string>> able;
    };
    void set_file_apps(FileApps apps);
    // The downloads noted so far, in order. Any thread.
    std::vector<std::string> noted_downloads() const;

    // Answered from what `set_scheme_handlers` set: by bundle identifier
    // and no handler at first. Any thread.
    platform::AppLinks app_links() const override;
    bool handles_scheme(const std::string& scheme) override;
    // How outside applications' links open from now on, and the schemes
    // (lower case) the desktop has a handler for. Any thread.
    void set_scheme_handlers(platform::AppLinks links, std::set<std::string> schemes);

private:
    mutable std::mutex mutex_;
    std::vector<platform::OpenRequest> requests_;
    Result<bool> answer_ = true;
    bool throws_ = false;
    FileApps apps_;
    std::vector<std::string> downloads_;
    platform::AppLinks app_links_ = platform::AppLinks::by_bundle_identifier;
    std::set<std::string> schemes_;
};

}  // namespace wynd::headless
