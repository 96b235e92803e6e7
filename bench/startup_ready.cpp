// Whole process: time from exec of the desktop to its `sidecar_ready` boot
// phase on the headless desktop, against the runtime stand-in's own time from
// exec to its ready line with the environment the desktop gives its runtime
// (configure_runtime_env), measured in the same run. Target: the desktop adds
// at most 20 ms (reported as the counter added_ms beside target_added_ms; the
// label says whether it was met).
//
// The parts, each a median over the iterations:
//   exec_to_main_ms    exec of the desktop to the first thing its main does:
//                      the desktop run with a lone --swap-paths, which main's
//                      first step answers on standard error ("takes two
//                      paths") before anything else runs; loading the
//                      executable and its libraries and the static
//                      initialisers
//   cpu_to_main_ms     CPU time the desktop used by the time that line was
//                      read
//   exec_to_spawn_ms   exec of the desktop to its `sidecar_spawned` line (the
//                      runtime has been exec'd by then)
//   spawn_to_ready_ms  that line to `sidecar_ready`: the runtime's start-up
//                      as the desktop sees it
//   standin_ms         the stand-in alone, exec to its ready line
//   standin_env_ms     the same with the variables the desktop sets for its
//                      runtime added to its environment: what added_ms is
//                      measured against
//   runtime_env_ms     standin_env_ms minus standin_ms: what the runtime's
//                      own configuration costs, mostly the 12 libuv pool
//                      threads Node starts on its first file read, before
//                      ready (4 by default)
//   cpu_to_spawn_ms    CPU time the desktop used (all its threads) by the time
//                      its `sidecar_spawned` line was read: unlike the wall
//                      times, this hardly moves when the machine is busy
//   cpu_to_ready_ms    the same by the time its `sidecar_ready` line was
//                      read: what the desktop took from the runtime's start
//
// The desktop is the build's wynd-desktop hard-linked into a scratch bundle
// beside the build's runtime, so its folders are the bench's own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "support/measure.hpp"
#include "base/process.hpp"
#include "main/runtime/runtime_env.hpp"
#include "support/scratch_bundle.hpp"

namespace {

using wynd::bench::median;

constexpr double kTargetAddedMs = 20;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wynd::bench::read_line;
using Scratch = wynd::bench::ScratchBundle;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU time of a child process (all of its threads, ended ones included) in
// milliseconds; -1 when it cannot be read.
double cpu_ms(pid_t pid) {
    clockid_t clock;
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
    return used.tv_sec * 1e3 + used.tv_nsec / 1e6;
}

struct DesktopRun {
    double spawned_ms = -1;  // exec to the sidecar_spawned line
    double ready_ms = -1;    // exec to the sidecar_ready line
    double cpu_at_spawn_ms = -1;
    double cpu_at_ready_ms = -1;
};

// How the desktop is started: headless, with the scratch folders.
wynd::base::SpawnOptions desktop_options(const Scratch& scratch) {
    auto env = Scratch::with_folders(scratch.root);
    env["WYND_PLATFORM"] = "headless";
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    wynd::base::SpawnOptions options;
    options.program = scratch.desktop();
    options.env = env;
    options.stderr_mode = wynd::base::Stdio::pipe;
    return options;
}

struct MainRun {
    double main_ms = -1;  // exec to main's first answer
    double cpu_ms = -1;
};

// The desktop with a lone --swap-paths: main's first step refuses it on
// standard error and the process ends, so the time to that line is the time
// to main.
MainRun main_run(const Scratch& scratch) {
    auto options = desktop_options(scratch);
    options.args = {"--swap-paths"};
    MainRun run;
    const auto began = Clock::now();
    auto child = wynd::base::spawn(options);
    if (!child) return run;
    const std::string line = read_line(child->stderr_pipe.get());
    if (line.find("takes two paths") != std::string::npos) {
        run.main_ms = ms_between(began, Clock::now());
        run.cpu_ms = cpu_ms(child->pid());
    }
    (void)child->wait();
    return run;
}

// The desktop: exec to its boot lines on standard error.
DesktopRun desktop_run(const Scratch& scratch) {
    auto options = desktop_options(scratch);
    DesktopRun run;
    const auto began = Clock::now();
    auto child = wynd::base::spawn(options);
    if (!child) return run;
    for (;;) {
        const std::string line = read_line(child->stderr_pipe.get());
        if (line.empty()) {
            if (child->try_wait().value_or(std::nullopt).has_value()) break;  // ended before ready
            continue;
        }
        if (line.find("[wynd:boot] sidecar_spawned") != std::string::npos) {
            run.spawned_ms = ms_between(began, Clock::now());
            run.cpu_at_spawn_ms = cpu_ms(child->pid());
        }
        if (line.find("[wynd:boot] sidecar_ready") != std::string::npos) {
            run.ready_ms = ms_between(began, Clock::now());
            run.cpu_at_ready_ms = cpu_ms(child->pid());
            break;
        }
        if (line.find("sidecar_failed") != std::string::npos) break;
    }
    (void)child->kill(SIGTERM);
    if (!child->wait_for(std::chrono::seconds(10)).value_or(std::nullopt)) {
        (void)child->kill(SIGKILL);
        (void)child->wait();
    }
    return run;
}

void BM_ExecToSidecarReady(benchmark::State& state) {
    Scratch scratch;
    auto runtime_env = wynd::base::current_environment();
    wynd::configure_runtime_env(runtime_env);
    std::vector<double> desktop, standin, standin_env, added, to_main, cpu_to_main, to_spawn, spawn_to_ready,
        cpu_to_spawn, cpu_to_ready, env_cost;
    bool desktop_first = false;
    for (auto _ : state) {
        const double alone = wynd::bench::standin_ready_ms(scratch);
        const MainRun entry = main_run(scratch);
        // The anchor runs right beside the desktop, before it and after it in
        // turn: on a busy machine a process started right after another one
        // tends to start faster, and that must not favour either side.
        double alone_configured = -1;
        DesktopRun run;
        if (desktop_first) {
            run = desktop_run(scratch);
            alone_configured = wynd::bench::standin_ready_ms(scratch, runtime_env);
        } else {
            alone_configured = wynd::bench::standin_ready_ms(scratch, runtime_env);
            run = desktop_run(scratch);
        }
        desktop_first = !desktop_first;
        if (alone < 0 || alone_configured < 0 || run.ready_ms < 0 || run.spawned_ms < 0) {
            state.SkipWithError("a process did not become ready");
            return;
        }
        if (entry.main_ms < 0) {
            state.SkipWithError("the desktop did not answer a lone --swap-paths");
            return;
        }
        standin.push_back(alone);
        standin_env.push_back(alone_configured);
        desktop.push_back(run.ready_ms);
        added.push_back(run.ready_ms - alone_configured);
        to_main.push_back(entry.main_ms);
        cpu_to_main.push_back(entry.cpu_ms);
        to_spawn.push_back(run.spawned_ms);
        spawn_to_ready.push_back(run.ready_ms - run.spawned_ms);
        cpu_to_spawn.push_back(run.cpu_at_spawn_ms);
        cpu_to_ready.push_back(run.cpu_at_ready_ms);
        env_cost.push_back(alone_configured - alone);
    }
    const double added_ms = median(added);
    state.counters["desktop_ms"] = median(desktop);
    state.counters["exec_to_main_ms"] = median(to_main);
    state.counters["cpu_to_main_ms"] = median(cpu_to_main);
    state.counters["exec_to_spawn_ms"] = median(to_spawn);
    state.counters["spawn_to_ready_ms"] = median(spawn_to_ready);
    state.counters["standin_ms"] = median(standin);
    state.counters["standin_env_ms"] = median(standin_env);
    state.counters["cpu_to_spawn_ms"] = median(cpu_to_spawn);
    state.counters["cpu_to_ready_ms"] = median(cpu_to_ready);
    state.counters["runtime_env_ms"] = median(env_cost);
    state.counters["added_ms"] = added_ms;
    state.counters["target_added_ms"] = kTargetAddedMs;
    std::ostringstream label;
    label << "medians; target: added_ms <= " << kTargetAddedMs << (added_ms <= kTargetAddedMs ? " (met)" : " (missed)");
    state.SetLabel(label.str());
}
BENCHMARK(BM_ExecToSidecarReady)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
