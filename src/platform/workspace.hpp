#pragma once
// The workspace facility: handing things to the desktop to open outside the
// application (a web link in the default browser or a named application, a
// file with its default or a chosen application, a file shown in the file
// manager). The desktop decides which tool does it; the `opener` module runs
// that tool with a bounded wait. It also names the applications that open a
// file, and hears of finished downloads.
//
// The desktop the application runs on provides it
// (shell::Facilities::workspace); modules reach it through the application
// handle (app.facilities().workspace), which keeps it alive for as long as they
// hold the handle, also on a worker thread while the process exits.
//
// Tests name a program to run in place of the desktop's tools with the
// environment variable WYND_OPENER_TOOL, read when a request is prepared:
// that program is started with the desktop's tool and its arguments as its
// own arguments (the headless desktop's tool line is the macOS one,
// "open" and its options).
//
// System Settings links ("x-apple.systempreferences:…") are the desktop's
// to interpret: the Linux desktop opens its own notification settings for
// the notification pane's links and has nothing for the other panes.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace wynd::platform {

enum class OpenOperation {
    open,           // operands: a file path
    reveal,         // operands: a file path
    open_url,       // operands: a URL
    open_url_with,  // operands: an application identifier, a URL
    open_with,      // operands: an application (name or path), a file path
};

// "open", "reveal", "open_url", "open_url_with", "open_with".
std::string_view operation_name(OpenOperation operation);

// How the desktop opens an outside application's own link (a link of the
// application catalogue): in the application named by a bundle identifier,
// with the catalogue's macOS prefixes (macOS), or through the desktop's
// handler of the link's scheme, with its Linux prefixes (Linux).
enum class AppLinks { by_bundle_identifier, by_scheme_handler };

struct OpenRequest {
    OpenOperation operation = OpenOperation::open_url;
    std::vector<std::string> operands;
};

// One run of a tool: each argument is one argument of the program, never
// read by a shell.
struct ToolCommand {
    std::string program;
    std::vector<std::string> arguments;
    bool discard_output = false;  // standard output and error to the null device
};

// What carries out a request: a tool to run, or the desktop's own answer
// when it carried the request out itself (true opened, false declined).
using Preparation = std::variant<ToolCommand, bool>;

// An application the desktop knows.
struct Application {
    // Where it lives: the application bundle, or the desktop entry file.
    std::string path;
    // The desktop's own name for it; none where the path's last component
    // names it (the caller derives the name from the path).
    std::optional<std::string> name;

    bool operator==(const Application&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that opens the file at `path` by default; none when
    // the desktop has none for it. Any thread; it may read the disk and the
    // desktop's application database, so callers use the blocking pool. A
    // desktop without the facility knows no application.
    virtual std::optional<Application> default_application(const std::string& path);
    // The applications the desktop counts as able to open the file, in the
    // desktop's order (the default among them or not). As above.
    virtual std::vector<Application> applications_for(const std::string& path);
    // The application of a bundle identifier (a desktop-file id without
    // ".desktop" on Linux); none when the desktop knows no such
    // application. As above.
    virtual std::optional<Application> application_for_identifier(const std::string& identifier);

    // A download finished at `path` (valid UTF-8): the desktop lists it
    // where it shows recent files. Any thread; it returns at once and
    // reports nothing. A desktop without the facility does nothing.
    virtual void note_download(const std::string& path);

    // How outside applications' own links open here. Any thread. A desktop
    // without the facility answers by_bundle_identifier.
    virtual AppLinks app_links() const;
    // Whether the desktop has a handler for addresses of `scheme` (lower
    // case, without the colon). Any thread; it may read the desktop's
    // application database, so callers use the blocking pool. A desktop
    // without the facility has none.
    virtual bool handles_scheme(const std::string& scheme);

    // The tool run that carries out `request` on this desktop, or its own
    // answer; an error when it cannot (operands it refuses, a desktop
    // without the facility: "Wynd cannot open outside links on this
    // desktop.").
    // Any thread. It never blocks, except where the desktop asks another
    // program itself: revealing on the Linux desktop waits up to 2 s for
    // the file manager's answer, as long as the opener waits for a tool.
    virtual Result<Preparation> prepare(const OpenRequest& request) = 0;
};

// The command with the test tool of WYND_OPENER_TOOL in front, when it is set.
ToolCommand with_test_tool(ToolCommand command);

}  // namespace wynd::platform
