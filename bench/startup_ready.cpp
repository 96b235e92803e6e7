// Whole process: time from exec of the desktop to its `sidecar_ready` boot
// phase on the headless desktop, against the runtime stand-in's own time from
// exec to its ready line, measured in the same run. The desktop should add at
// most 20 ms: its boot waiter wakes on the runtime's reply rather than on its
// next poll.
//
// The desktop is this program hard-linked into a bundle beside the build's
// runtime and started with WYND_STARTUP_ENTRY=1, so it runs the real entry.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "main/entry.hpp"
#include "shell/backend_registry.hpp"

namespace {

struct Entry {
    Entry() {
        const char* wanted = std::getenv("WYND_STARTUP_ENTRY");
        if (wanted == nullptr || std::string(wanted) != "1") return;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        wynd::shell::register_built_in_backends();
        std::exit(wynd::main_entry(static_cast<int>(args.size()), argv.data()));
    }
} entry;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Scratch {
    fs::path root;
    fs::path bundle;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "wynd-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        bundle = root / "Wynd.app";
        fs::create_directories(bundle / "Contents/MacOS");
        const fs::path real = WYND_BUNDLE_DIR;
        std::error_code error;
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), bundle / "Contents/MacOS/wynd-desktop", error);
        if (error) fs::copy_file(fs::read_symlink("/proc/self/exe"), bundle / "Contents/MacOS/wynd-desktop");
        fs::create_symlink(real / "Contents/MacOS/wynd-node", bundle / "Contents/MacOS/wynd-node");
        fs::create_directory_symlink(real / "Contents/Resources", bundle / "Contents/Resources");
        fs::copy_file(real / "Contents/Info.plist", bundle / "Contents/Info.plist");
        for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directories(root / sub);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// The stand-in alone: exec to its ready line.
double standin_ms(const Scratch& scratch) {
    wynd::base::SpawnOptions options;
    options.program = scratch.bundle / "Contents/MacOS/wynd-node";
    options.args = {(scratch.bundle / "Contents/Resources/runtime/host.mjs").string()};
    options.stdin_mode = wynd::base::Stdio::pipe;
    options.stdout_mode = wynd::base::Stdio::pipe;
    const auto began = Clock::now();
    auto child = wynd::base::spawn(options);
    if (!child) return -1;
    (void)read_line(child->stdout_pipe.get());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    child->stdin_pipe.reset();
    (void)child->wait();
    return ms;
}

// The desktop: exec to its sidecar_ready line on standard error.
double desktop_ms(const Scratch& scratch) {
    auto env = wynd::base::current_environment();
    env["WYND_STARTUP_ENTRY"] = "1";
    env["WYND_PLATFORM"] = "headless";
    env["HOME"] = (scratch.root / "home").string();
    env["XDG_CONFIG_HOME"] = (scratch.root / "config").string();
    env["XDG_DATA_HOME"] = (scratch.root / "data").string();
    env["XDG_CACHE_HOME"] = (scratch.root / "cache").string();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    wynd::base::SpawnOptions options;
    options.program = scratch.bundle / "Contents/MacOS/wynd-desktop";
    options.env = env;
    options.stderr_mode = wynd::base::Stdio::pipe;
    const auto began = Clock::now();
    auto child = wynd::base::spawn(options);
    if (!child) return -1;
    double ms = -1;
    for (;;) {
        const std::string line = read_line(child->stderr_pipe.get());
        if (line.empty()) {
            if (child->try_wait().value_or(std::nullopt).has_value()) break;  // ended before ready
            continue;
        }
        if (line.find("[wynd:boot] sidecar_ready") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            break;
        }
        if (line.find("sidecar_failed") != std::string::npos) break;
    }
    (void)child->kill(SIGTERM);
    if (!child->wait_for(std::chrono::seconds(10)).value_or(std::nullopt)) {
        (void)child->kill(SIGKILL);
        (void)child->wait();
    }
    return ms;
}

void BM_ExecToSidecarReady(benchmark::State& state) {
    Scratch scratch;
    double desktop_total = 0, standin_total = 0;
    int runs = 0;
    for (auto _ : state) {
        standin_total += standin_ms(scratch);
        desktop_total += desktop_ms(scratch);
        ++runs;
    }
    state.counters["desktop_ms"] = desktop_total / runs;
    state.counters["standin_ms"] = standin_total / runs;
    state.counters["added_ms"] = (desktop_total - standin_total) / runs;  // target: at most 20
}
BENCHMARK(BM_ExecToSidecarReady)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
