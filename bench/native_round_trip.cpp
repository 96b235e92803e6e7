// The runtime's native requests, round trip: the stand-in sends
// `updateChannel.read` requests one after another, each once the previous
// reply came back, through the desktop's line reader, the capability
// router's task and the native reply writer (the update state answers from
// memory). Beside it, in the same run, the same stand-in talks to a bare C++
// line echo over the same kind of pipes: the floor of Node, the pipes and
// the scheduler. Target: the desktop's round trip at most 2 × the echo's;
// more means a polling wait or a lost wake-up on the path.
//
// Counters: desktop_us and echo_us, the median microseconds per round trip
// over the runs; ratio and target_ratio; the label says whether it was met.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "backends/headless/headless.hpp"
#include "base/process.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/runtime/launch.hpp"
#include "main/startup/quit_restart.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "support/measure.hpp"
#include "support/scratch_bundle.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wynd::bench::median;

constexpr int kTrips = 2000;
constexpr double kTargetRatio = 2.0;

// The stand-in's command with the "native" scenario, its received lines not
// recorded (the recording would cost both sides the same, only noise).
wynd::RuntimeCommand standin_command(const wynd::testing::StandinRun& run) {
    auto command = run.command();
    command.environment.erase("WYND_STANDIN_RECORD");
    return command;
}

// Microseconds per round trip from the stand-in's report; -1 when none came.
double wait_report(const fs::path& report, const std::function<void()>& turn) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(report);
        auto value = json::parse(in, nullptr, false);
        if (!value.is_discarded() && value.contains("nanos"))
            return value["nanos"].get<double>() / 1000.0 / value["count"].get<double>();
        turn();
    }
    return -1;
}

json trips_line(const fs::path& report) {
    return {{"type", "test-round-trips"}, {"count", kTrips}, {"operation", "updateChannel.read"}, {"report", report}};
}

// The desktop: the real runtime host, reader and router on the headless
// desktop, its main thread turning while the trips run.
double desktop_round_trip(const fs::path& report) {
    auto built = wynd::shell::Builder().build(std::make_unique<wynd::headless::HeadlessDesktop>());
    if (!built) return -1;
    std::optional<wynd::shell::App> app(std::move(*built));
    auto handle = app->handle();
    handle.manage<wynd::Restart>();
    handle.manage<wynd::Lifecycle>(wynd::app_lifecycle());
    handle.manage<wynd::update_enforcement::Enforcement>();
    wynd::testing::StandinRun run("native");
    auto launched = wynd::Host::launch(standin_command(run), wynd::reply_routes(handle));
    if (!launched) return -1;
    auto ready = wynd::PendingHost(std::move(*launched)).wait({});
    if (!ready) return -1;
    auto created = wynd::Desktop::create(std::move(*ready));
    if (!created) return -1;
    auto runtime = std::shared_ptr<wynd::Desktop>(std::move(*created));
    handle.manage_shared<wynd::Desktop>(runtime);
    wynd::send_host_line(handle, trips_line(report).dump());
    return wait_report(report, [&] { handle.turn_loop_for(std::chrono::milliseconds(5)); });
}

// The bare echo: answers each `native` line at once with a fixed reply.
double echo_round_trip(const fs::path& report) {
    wynd::testing::StandinRun run("native");
    const auto command = standin_command(run);
    wynd::base::SpawnOptions options;
    options.program = command.executable;
    options.args = command.arguments;
    options.env = command.environment;
    options.cwd = command.working_directory;
    options.stdin_mode = wynd::base::Stdio::pipe;
    options.stdout_mode = wynd::base::Stdio::pipe;
    auto child = wynd::base::spawn(options);
    if (!child) return -1;
    const int in = child->stdout_pipe.get();
    const int out = child->stdin_pipe.get();
    (void)wynd::bench::read_line(in);  // ready
    const auto start = trips_line(report).dump() + "\n";
    (void)wynd::base::write_all(out, start);
    std::thread echo([in, out] {
        for (std::string line = wynd::bench::read_line(in); !line.empty(); line = wynd::bench::read_line(in)) {
            auto value = json::parse(line, nullptr, false);
            if (value.is_discarded() || value.value("type", "") != "native") continue;
            const std::string reply = R"({"type":"native-result","id":")" + value["id"].get<std::string>() +
                                      R"(","outcome":{"Err":{"message":"Cannot read update state."}}})" + "\n";
            (void)wynd::base::write_all(out, reply);
        }
    });
    const double us = wait_report(report, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    // The echo thread ends at the stand-in's end of output; the pipes close
    // after it, with the child.
    (void)child->kill_group(SIGTERM);
    echo.join();
    (void)child->wait();
    return us;
}

void BM_NativeRoundTrip(benchmark::State& state) {
    wynd::testing::TempDir dir("wynd-bench-native");
    std::vector<double> desktop, echo;
    int n = 0;
    for (auto _ : state) {
        const auto turn = std::to_string(n++);
        const double d = desktop_round_trip(dir.path() / ("desktop-" + turn + ".json"));
        const double e = echo_round_trip(dir.path() / ("echo-" + turn + ".json"));
        if (d < 0 || e < 0) {
            state.SkipWithError("a run did not report its round trips");
            return;
        }
        desktop.push_back(d);
        echo.push_back(e);
    }
    const double d = median(desktop), e = median(echo);
    state.counters["desktop_us"] = d;
    state.counters["echo_us"] = e;
    state.counters["ratio"] = d / e;
    state.counters["target_ratio"] = kTargetRatio;
    state.SetLabel(d / e <= kTargetRatio ? "target met" : "target missed");
}
BENCHMARK(BM_NativeRoundTrip)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
