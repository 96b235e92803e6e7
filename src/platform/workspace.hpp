#pragma once
// The workspace facility: handing things to the desktop to open outside the
// application (a web link in the default browser or a named application, a
// file with its default or a chosen application, a file shown in the file
// manager). The desktop decides which tool does it; the `opener` module runs
// that tool with a bounded wait.
//
// The desktop the application runs on provides it (shell::Backend::workspace);
// modules reach it through the application handle (AppHandle::workspace),
// which keeps it alive for as long as they hold the handle, also on a worker
// thread while the process exits.
//
// Tests name a program to run in place of the desktop's tools with the
// environment variable WYND_OPENER_TOOL, read when a request is prepared:
// that program is started with the desktop's tool and its arguments as its
// own arguments (the headless desktop's tool line is the macOS one,
// "open" and its options).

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

class Workspace {
public:
    virtual ~Workspace() = default;

    // The tool run that carries out `request` on this desktop, or its own
    // answer; an error when it cannot (operands it refuses, a desktop
    // without the facility: "Wynd cannot open outside links on this
    // desktop.").
    // Any thread; it never blocks.
    virtual Result<Preparation> prepare(const OpenRequest& request) = 0;
};

// The command with the test tool of WYND_OPENER_TOOL in front, when it is set.
ToolCommand with_test_tool(ToolCommand command);

}  // namespace wynd::platform
