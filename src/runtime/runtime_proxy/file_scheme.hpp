// The `wynd-file` scheme: entry checks on the main thread, registration in
// the Proxy's file table, and the answering job that waits for admission,
// reads the file from the runtime's file routes with the bearer token and
// hands the answer back on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "runtime/connection.hpp"
#include "runtime/runtime_proxy/file_request.hpp"
#include "runtime/runtime_proxy/image_bytes.hpp"
#include "runtime/runtime_proxy/request_gate.hpp"
#include "shell/scheme.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::runtime_proxy {

class Proxy;

inline constexpr std::chrono::seconds IMAGE_ADMISSION_WAIT{90};
inline constexpr std::chrono::seconds RANGED_ADMISSION_WAIT{30};
inline constexpr std::chrono::seconds RUNTIME_FILE_TIMEOUT{30};

// What the answering job needs from the application; tests give their own.
struct FileServices {
    std::function<Result<RuntimeConnection>()> connection;
    // Runs a step on the main thread; false when it could not be posted.
    std::function<bool(std::function<void()>)> post_main;
    base::Clock* clock = nullptr;  // null: the default clock
    RequestGate* image_gate = nullptr;   // null: the process-wide gates
    RequestGate* ranged_gate = nullptr;
    std::atomic<std::uint64_t>* image_bytes = nullptr;  // null: the process-wide budget
    std::chrono::milliseconds runtime_timeout = RUNTIME_FILE_TIMEOUT;
};

// One checked request on its way to the runtime.
struct FileJobRequest {
    std::string label;
    std::string uri;  // as the page asked, for the log line
    AuthorizedFileRequest request;
    std::optional<std::string> if_none_match;  // the page's, when visible ASCII
    std::optional<std::string> range;          // the page's, when visible ASCII
};

using FileResponder = std::function<void(SchemeAnswer)>;

// Registers the request in the file table and starts its answering job.
// `respond` is called exactly once, on the main thread (through
// services.post_main). A failure to register answers 503 at once.
void register_file_request(const std::shared_ptr<Proxy>& proxy, const FileServices& services,
                           FileJobRequest job, FileResponder respond);

// The scheme handler: the entry checks in order, then registration.
void spawn_file_scheme(const shell::AppHandle& app, const std::string& label, shell::SchemeRequest request,
                       shell::SchemeResponder responder);

// The scheme answer for the shell.
shell::SchemeResponse to_scheme_response(SchemeAnswer answer);

}  // namespace wynd::runtime_proxy
