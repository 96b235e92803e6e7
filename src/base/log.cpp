#include "base/log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/process.hpp"

namespace wynd::base {
namespace {

// Never destroyed: threads of the process-wide executor may still write a
// line while static objects are being destroyed at exit.
std::mutex& sink_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

StderrSink& sink() {
    static auto* s = new StderrSink;
    return *s;
}

struct BootClock {
    std::once_flag once;
    std::chrono::steady_clock::time_point start;
};

BootClock& boot_clock() {
    static BootClock c;
    return c;
}

// Creates each missing folder of `dir` with mode 0700; existing folders keep
// their modes.
void create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return;
    create_private_dirs(dir.parent_path());
    ::mkdir(dir.c_str(), 0700);
}

}  // namespace

void write_stderr(std::string_view line) {
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(line);
        return;
    }
    (void)write_all(STDERR_FILENO, line);
}

StderrSink set_stderr_sink(StderrSink s) {
    std::lock_guard lock(sink_mutex());
    return std::exchange(sink(), std::move(s));
}

void log_failure(std::string_view sentence) {
    std::string line(sentence);
    line += '\n';
    write_stderr(line);
}

std::chrono::steady_clock::time_point boot_start() {
    auto& c = boot_clock();
    std::call_once(c.once, [&] { c.start = std::chrono::steady_clock::now(); });
    return c.start;
}

void mark_boot_start() { (void)boot_start(); }

std::uint64_t boot_elapsed_ms(std::chrono::steady_clock::time_point now) {
    const auto start = boot_start();
    if (now <= start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

std::string boot_phase_line(std::string_view phase, std::uint64_t ms) {
    std::string line = "[wynd:boot] ";
    line += phase;
    line += " +" + std::to_string(ms) + "ms\n";
    return line;
}

void log_boot_phase(std::string_view phase) {
    write_stderr(boot_phase_line(phase, boot_elapsed_ms(std::chrono::steady_clock::now())));
}

std::filesystem::path previous_log_path(const std::filesystem::path& log) {
    auto name = log.filename().string();
    if (name.ends_with(".log")) name.resize(name.size() - 4);
    return log.parent_path() / (name + ".previous.log");
}

RotatingLog::RotatingLog(std::filesystem::path path, Options options)
    : path_(std::move(path)), options_(options) {}

RotatingLog::~RotatingLog() { close_locked(); }

void RotatingLog::close_locked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RotatingLog::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    struct stat on_disk {};
    const bool exists = ::stat(path_.c_str(), &on_disk) == 0;
    if (exists && static_cast<std::uint64_t>(on_disk.st_size) > options_.limit) {
        close_locked();
        (void)::rename(path_.c_str(), previous_log_path(path_).c_str());
    } else if (fd_ >= 0) {
        // The open file must still be the one at the path (someone may have
        // moved or removed it); otherwise start again at the path.
        struct stat open_file {};
        if (!exists || ::fstat(fd_, &open_file) != 0 || open_file.st_ino != on_disk.st_ino ||
            open_file.st_dev != on_disk.st_dev)
            close_locked();
    }
    if (fd_ < 0) {
        if (options_.create_dirs) create_private_dirs(path_.parent_path());
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, options_.file_mode);
        if (fd_ >= 0) {
            if (!options_.apply_umask) (void)::fchmod(fd_, options_.file_mode);
        } else if (errno == EEXIST) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        if (fd_ < 0) return;
    }
    (void)write_all(fd_, bytes);
    if (!options_.keep_open) close_locked();
}

}  // namespace wynd::base
