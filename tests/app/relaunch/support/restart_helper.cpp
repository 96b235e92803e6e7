// When this test program is started with WYND_RELAUNCH_HELPER set, it is a
// small application that restarts itself: a headless application with a
// Desktop whose setup starts the restart from other threads. Once the loop
// has ended it prints one JSON line on standard output:
//   {"code":<loop's status>,"restart":<the shell's restart was asked>,
//    "relaunching":<RELAUNCHING>,"children":[{"pid","pgrp","cwd","streams",
//    "argv"},…]}
// (its child processes, which a started relaunch helper is, still waiting for
// this process to end), and then, after the shell's restart, starts again as
// the entry does. Modes:
//   once    one thread restarts
//   twice   two threads restart at the same moment
//   quit    an orderly quit has begun when one thread restarts
//   switch  one thread switches to the bundle WYND_RELAUNCH_TARGET (the
//           report adds "switched": what switch_to answered)
// Each start appends "<pid> <arguments>" to the file WYND_RELAUNCH_STARTS; a
// start that finds a line there already prints {"again":true} and exits 0.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/relaunch/restart.hpp"
#include "backends/headless/headless.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "shell/restart.hpp"

namespace wynd {
namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '\0') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

std::string link_of(const std::string& path) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// A child's standard stream. On every poll the relaunch script redirects
// its own streams for a moment: standard input to /proc/<pid>/stat, and
// standard error to /dev/null around `kill` and that read. The shell closes
// the stream before it puts the new file in its place, so for that moment
// the descriptor is missing or names /proc/; a stream caught in either
// state is read again once the redirection is over.
std::string stream_of(const std::string& path) {
    auto target = link_of(path);
    for (int i = 0; i < 1000 && (target.empty() || target.starts_with("/proc/")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        target = link_of(path);
    }
    return target;
}

// This process's children as /proc shows them.
nlohmann::json children() {
    auto list = nlohmann::json::array();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return list;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string base = "/proc/" + name;
        const std::string stat = read_all(base + "/stat");
        const auto close = stat.rfind(") ");
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0, pgrp = 0;
        fields >> state >> ppid >> pgrp;
        if (ppid != ::getpid()) continue;
        list.push_back({{"pid", std::stol(name)},
                        {"pgrp", pgrp},
                        {"cwd", link_of(base + "/cwd")},
                        {"streams", {stream_of(base + "/fd/0"), stream_of(base + "/fd/1"), stream_of(base + "/fd/2")}},
                        {"argv", split_nul(read_all(base + "/cmdline"))}});
    }
    ::closedir(proc);
    return list;
}

int run_helper(const std::string& mode) {
    const auto args = split_nul(read_all("/proc/self/cmdline"));
    const char* starts_file = std::getenv("WYND_RELAUNCH_STARTS");
    if (starts_file == nullptr) return 2;
    const bool again = !read_all(starts_file).empty();
    {
        std::ofstream starts(starts_file, std::ios::app);
        starts << ::getpid();
        for (std::size_t i = 1; i < args.size(); ++i) starts << ' ' << args[i];
        starts << '\n';
    }
    if (again) {
        std::puts(R"({"again":true})");
        return 0;
    }

    auto built = shell::Builder().bundle_identifier("com.wynd.relaunch-test").build(
        std::make_unique<headless::HeadlessDesktop>(headless::HeadlessDesktop::Options{}));
    if (!built) return 3;
    const auto app = built->handle();
    auto desktop = Desktop::create(std::nullopt);
    if (!desktop) return 4;
    app.manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*desktop)));
    if (mode == "quit") app.state<Desktop>().quit_requested.store(true);

    const int callers = mode == "twice" ? 2 : 1;
    const char* target = std::getenv("WYND_RELAUNCH_TARGET");
    std::atomic<bool> switched{false};
    std::latch gate(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, app] {
            gate.arrive_and_wait();
            if (mode == "switch") {
                switched = relaunch::switch_to(app, target ? target : "");
            } else {
                relaunch::restart(app);
            }
        });
    }
    const int code = built->run();
    for (auto& thread : threads) thread.join();

    nlohmann::json report = {{"code", code},
                             {"restart", built->restart_requested()},
                             {"relaunching", relaunch::RELAUNCHING.load()},
                             {"children", children()}};
    if (mode == "switch") report["switched"] = switched.load();
    std::puts(report.dump().c_str());
    std::fflush(stdout);
    if (!built->restart_requested()) return code;
    { shell::App ending = std::move(*built); }
    const auto started = shell::start_again(args);
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 5;
}

struct RestartHelper {
    RestartHelper() {
        const char* mode = std::getenv("WYND_RELAUNCH_HELPER");
        if (mode == nullptr || *mode == '\0') return;
        std::exit(run_helper(mode));
    }
} helper;

}  // namespace
}  // namespace wynd
