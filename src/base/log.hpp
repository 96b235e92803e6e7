#pragma once
// Standard-error lines (boot phases, background failures) and size-limited
// log files that are moved aside to `<name>.previous.log` when they grow too
// large.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace wynd::base {

// ---- Standard error -------------------------------------------------------

// Receives whole lines (each ending in LF) meant for standard error.
using StderrSink = std::function<void(std::string_view line)>;

// Writes `line` (which must end in LF) to standard error in one write, or to
// the sink installed by a test.
void write_stderr(std::string_view line);

// Installs `sink` in place of standard error for every writer in this file
// (and the state-file reader); an empty sink restores standard error. Returns
// the previous sink. For tests.
StderrSink set_stderr_sink(StderrSink sink);

// A background failure: writes `sentence` as given (callers start it with the
// product name, "Wynd could not ...: <error>") and one LF. Nothing is added in
// front. Never fails.
void log_failure(std::string_view sentence);

// ---- Boot clock -----------------------------------------------------------

// The process-wide monotonic instant boot phases are measured from. Set on
// first use (by `mark_boot_start` or `boot_start`), never changed after.
std::chrono::steady_clock::time_point boot_start();

// Sets BOOT_START now unless it is already set. `main` calls it right after
// the path-swap mode and the relaunch flag.
void mark_boot_start();

// Whole milliseconds from BOOT_START to `now` (0 when `now` is earlier).
std::uint64_t boot_elapsed_ms(std::chrono::steady_clock::time_point now);

// The boot-phase line "[wynd:boot] <phase> +<ms>ms\n".
std::string boot_phase_line(std::string_view phase, std::uint64_t ms);

// Writes the boot-phase line for `phase`, measured now, to standard error.
void log_boot_phase(std::string_view phase);

// ---- Log files ------------------------------------------------------------

// `<dir>/<stem>.previous.log` for `<dir>/<stem>.log` (the extension `log`
// replaced by `previous.log`); for a name without extension,
// `<name>.previous.log`.
std::filesystem::path previous_log_path(const std::filesystem::path& log);

// A log file with a size limit. Before each append it looks at the file's
// size on disk: when it is greater than `limit` (a file of exactly `limit`
// bytes is still appended to), the file is renamed to its previous-log name
// (replacing an older one) and a fresh file is started. The file may
// therefore pass the limit by one append. Never fails its caller: rotation,
// open and write failures are ignored, and the next append tries again.
// Thread-safe; appends are whole (one write per append).
class RotatingLog {
public:
    struct Options {
        std::uint64_t limit = 4u * 1024u * 1024u;
        mode_t file_mode = 0600;    // for a new log file
        bool apply_umask = false;   // reduce `file_mode` by the umask (else exactly it)
        bool create_dirs = true;    // create missing folders (mode 0700)
        bool keep_open = true;      // keep the file open between appends
    };

    RotatingLog(std::filesystem::path path, Options options);
    ~RotatingLog();
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    // Appends `bytes` as given (callers add their own LF).
    void append(std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }

private:
    void close_locked();
    std::filesystem::path path_;
    Options options_;
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace wynd::base
