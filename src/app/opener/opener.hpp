#pragma once
// Opening things outside the application: a web link in the default browser
// or a named application, a file with its default or a chosen application,
// a file shown in the file manager. The desktop says which tool does it
// (platform::Workspace); `run` starts that tool and waits at most 2 s: a tool
// still running then counts as success and is reaped later, so no zombie
// remains.
//
// Every operation blocks its caller for at most 2 s plus one poll (25 ms):
// callers on the main thread or the task pool run them on a thread of their
// own or on the blocking pool. The result is true when the tool exited with
// status 0 or was still running after 2 s, false for another status, and
// the system's error when the tool could not be started or its status read.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/workspace.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::opener {

Result<bool> open(const shell::AppHandle& app, std::string_view path);
Result<bool> reveal(const shell::AppHandle& app, std::string_view path);
Result<bool> open_url(const shell::AppHandle& app, std::string_view url);
Result<bool> open_url_with(const shell::AppHandle& app, std::string_view bundle_id, std::string_view url);
Result<bool> open_with(const shell::AppHandle& app, std::string_view application, std::string_view path);

// Runs a prepared command: each argument one argument, never a shell;
// standard input inherited; standard output and error inherited or sent to
// the null device as the command says.
Result<bool> run(const platform::ToolCommand& command);

}  // namespace wynd::opener
