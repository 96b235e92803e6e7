// On a real X display (run under xvfb-run): the runtime's `marloPane.readNodes`
// round trip. The stand-in sends the requests one after another, each once
// the previous reply came back, through the desktop's line reader, the
// capability router, the main thread, the canvas pane's page script in
// WebKitGTK and the runtime link's reply. Beside
// it, in the same run, a bare WebKitGTK program (bench_gtk_bare_read, built
// beside this program) runs the same script on the same page, loaded the
// same way, one run after another: the floor of the engine. Both reach a
// fake editor (tests/gtk/support/fake_editor.mjs) through its proxy, with a
// throw-away certificate for the editor's host. Target: the desktop's round
// trip at most 1.3 × the bare program's.
//
// The two take turns, so each of the desktop's runs has a bare run just
// after it, on the machine as it was then; the ratio is the median of these
// pairs' ratios, so that the machine's own drift over the whole measurement
// (on a shared machine, often more than the target's margin) does not count.
//
// Counters: desktop_us and bare_us, the median microseconds per round trip
// over the runs; ratio, the median of the pairs' ratios, and target_ratio;
// ratio_low and ratio_high, the lowest and highest pair; the label says
// whether the target was met.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <wynd/build_settings.hpp>

#if defined(WYND_HAVE_GTK)
#include "backends/gtk/gtk_desktop.hpp"
#include "base/process.hpp"
#include "canvas/marlo_pane/commands.hpp"
#include "canvas/marlo_pane/page_requests.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_pane/records.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/runtime/launch.hpp"
#include "main/startup/quit_restart.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "shell/app.hpp"
#include "support/measure.hpp"
#include "support/scratch_bundle.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wynd::bench::median;

constexpr int kTrips = 300;
constexpr double kTargetRatio = 1.3;
const std::string kTarget = "https://" WYND_MARLO_EDITOR_HOST "/projects/quiet-p1";
const std::string kPage = kTarget + "?webmcp=1";
const json kIds = {"a", "b"};

// The fake editor behind its proxy, with its certificate.
class Editor {
public:
    explicit Editor(const fs::path& dir) : dir_(dir) {
        const std::string q = "'" + dir.string() + "'";
        const std::string commands =
            "cd " + q + " && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Wynd Bench Editor CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj '/CN=" WYND_MARLO_EDITOR_HOST "' && "
            "printf 'subjectAltName=DNS:" WYND_MARLO_EDITOR_HOST
            "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > server.ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile server.ext";
        if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0) return;
        wynd::base::SpawnOptions options;
        options.program = "node";
        options.args = {std::string(WYND_SOURCE_DIR) + "/tests/gtk/support/fake_editor.mjs",
                        (dir / "server.pem").string(), (dir / "server.key").string()};
        options.stdin_mode = wynd::base::Stdio::pipe;
        options.stdout_mode = wynd::base::Stdio::pipe;
        auto child = wynd::base::spawn(options);
        if (!child) return;
        child_.emplace(std::move(*child));
        proxy_ = wynd::bench::read_line(child_->stdout_pipe.get());
        // Its request lines are drained so that it never blocks on them.
        drain_ = std::thread([fd = child_->stdout_pipe.get()] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }
    ~Editor() {
        if (!child_) return;
        child_->stdin_pipe.reset();  // it ends at the end of its input
        (void)child_->wait();
        drain_.join();
    }
    bool ready() const { return child_ && proxy_.starts_with("http://"); }
    const std::string& proxy() const { return proxy_; }
    fs::path certificate() const { return dir_ / "server.pem"; }
    wynd::gtk::TestNetwork network() const {
        std::ifstream pem(certificate());
        return {proxy_, std::string(std::istreambuf_iterator<char>(pem), {}), {WYND_MARLO_EDITOR_HOST}};
    }

private:
    fs::path dir_;
    std::optional<wynd::base::Child> child_;
    std::string proxy_;
    std::thread drain_;
};

// The report a run wrote: microseconds per round trip and the last answer;
// nothing when none came within 120 s.
std::optional<std::pair<double, json>> wait_report(const fs::path& report) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(report);
        auto value = json::parse(in, nullptr, false);
        if (!value.is_discarded() && value.contains("nanos")) {
            const double us = value["nanos"].get<double>() / 1000.0 / value["count"].get<double>();
            return std::pair{us, value.contains("outcome") ? value["outcome"] : value["result"]};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// The bare program's run: microseconds per round trip; -1 on failure.
double bare_round_trip(const Editor& editor, const fs::path& script, const fs::path& report) {
    wynd::base::SpawnOptions options;
    options.program = fs::path(WYND_BUNDLE_DIR).parent_path() / "bench_gtk_bare_read";
    options.args = {editor.proxy(), editor.certificate().string(), kPage, script.string(), std::to_string(kTrips),
                    report.string()};
    auto child = wynd::base::spawn(options);
    if (!child) return -1;
    auto status = child->wait();
    auto got = wait_report(report);
    if (!status || !status->success() || !got) return -1;
    auto entries = json::parse(got->second.get<std::string>(), nullptr, false);
    return entries.is_array() && entries.size() == 2 ? got->first : -1;
}

void BM_GtkReadNodes(benchmark::State& state) {
    wynd::testing::TempDir dir("wynd-bench-read");
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    Editor editor(dir.path());
    if (!editor.ready()) return state.SkipWithError("the fake editor did not start");

    // The script the desktop runs for this read, for the bare program.
    auto input = wynd::marlo_pane::mac::script_input(kTarget);
    if (!input) return state.SkipWithError("the editor address is refused");
    (*input)["ids"] = kIds;
    const fs::path script = dir.path() / "read.js";
    std::ofstream(script) << wynd::marlo_pane::mac::script_text("read", "_readCanvas", *input);

    auto made = wynd::gtk::GtkDesktop::create();
    if (!made) return state.SkipWithError("no X display (run under xvfb-run)");
    wynd::gtk::GtkDesktop* desktop = made->get();
    std::atomic<bool> loaded = false;
    wynd::shell::Builder builder;
    builder.assets([](std::string_view path) -> std::optional<wynd::shell::Asset> {
        if (path != "/window.html") return std::nullopt;
        return wynd::shell::Asset{"text/html; charset=utf-8", "<!doctype html><title>Host</title>", {}};
    });
    builder.on_page_load([&](wynd::shell::AppHandle&, const std::string& label, const wynd::shell::PageLoadEvent& event) {
        if (label == "window" && event.phase == wynd::shell::PageLoadEvent::Phase::finished) loaded = true;
    });
    auto built = builder.build(std::move(*made));
    if (!built) return state.SkipWithError(built.error().c_str());
    std::optional<wynd::shell::App> app(std::move(*built));
    auto handle = app->handle();
    handle.manage<wynd::Restart>();
    handle.manage<wynd::Lifecycle>(wynd::app_lifecycle());
    handle.manage<wynd::update_enforcement::Enforcement>();
    wynd::testing::StandinRun run("native");
    auto command = run.command();
    command.environment.erase("WYND_STANDIN_RECORD");  // recording would cost, as noise
    auto launched = wynd::Host::launch(command, wynd::reply_routes(handle));
    if (!launched) return state.SkipWithError(launched.error().c_str());
    auto ready = wynd::PendingHost(std::move(*launched)).wait({});
    if (!ready) return state.SkipWithError(ready.error().c_str());
    auto created = wynd::Desktop::create(std::move(*ready));
    if (!created) return state.SkipWithError(created.error().c_str());
    handle.manage_shared<wynd::Desktop>(std::shared_ptr<wynd::Desktop>(std::move(*created)));

    std::string failure;
    std::vector<double> ours, bare, ratios;
    std::thread worker;
    auto on_main = [&](auto task) { return handle.run_on_main_thread_and_wait(std::move(task), std::chrono::seconds(20)); };
    auto body = [&] {
        (void)on_main([&] {
            desktop->use_test_network(editor.network());
            wynd::shell::WindowConfig config;
            config.label = "window";
            config.url = "wynd-page://localhost/window.html";
            config.frame = {0, 0, 640, 480};
            (void)handle.create_window(std::move(config));
        });
        for (int i = 0; i < 1000 && !loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto update = wynd::marlo_pane::read_update(json{
            {"mode", "open"}, {"session", "s1"}, {"cardId", "c1"}, {"conversationId", "v1"}, {"url", kTarget},
            {"bounds", {{"x", 0}, {"y", 0}, {"width", 640}, {"height", 480}, {"viewportWidth", 640}, {"viewportHeight", 480}}}});
        if (!update) return void(failure = update.error());
        (void)on_main([&] {
            auto webview = handle.get_webview_window("window");
            if (webview) (void)wynd::marlo_pane::marlo_pane_update(handle, *webview, *update);
        });
        auto shown = [&] {
            auto answer = on_main([] {
                auto& slot = wynd::marlo_pane::mac::PANE().pane;
                return slot && slot->last_shown;
            });
            return answer && *answer;
        };
        for (int i = 0; i < 2000 && !shown(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!shown()) return void(failure = "the canvas was not shown");

        int n = 0;
        for (auto _ : state) {
            const auto turn = std::to_string(n++);
            const fs::path ours_report = dir.path() / ("desktop-" + turn + ".json");
            wynd::send_host_line(handle, json{{"type", "test-round-trips"},
                                              {"count", kTrips},
                                              {"operation", "marloPane.readNodes"},
                                              {"fields", {{"session", "s1"}, {"nodeIds", kIds}}},
                                              {"report", ours_report}}
                                             .dump());
            auto got = wait_report(ours_report);
            if (!got || !got->second.contains("Ok") || got->second["Ok"].size() != 2)
                return void(failure = "the desktop's reads did not answer the nodes");
            const double b = bare_round_trip(editor, script, dir.path() / ("bare-" + turn + ".json"));
            if (b < 0) return void(failure = "the bare program's reads did not answer the nodes");
            ours.push_back(got->first);
            bare.push_back(b);
            ratios.push_back(got->first / b);
        }
    };
    (void)app->run([&](wynd::shell::AppHandle& running, const wynd::shell::RunEvent& event) {
        if (!std::holds_alternative<wynd::shell::Ready>(event)) return;
        worker = std::thread([&, running]() mutable {
            body();
            (void)running.run_on_main_thread_and_wait([running] { wynd::marlo_pane::mac::shutdown(running); },
                                                      std::chrono::seconds(5));
            running.exit(0);
        });
    });
    if (worker.joinable()) worker.join();
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    const double ratio = median(ratios);
    state.counters["desktop_us"] = median(ours);
    state.counters["bare_us"] = median(bare);
    state.counters["ratio"] = ratio;
    state.counters["ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["target_ratio"] = kTargetRatio;
    state.SetLabel(ratio <= kTargetRatio ? "target met" : "target missed");
}
BENCHMARK(BM_GtkReadNodes)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
#else
#include <cstdio>
int main() {
    std::fputs("bench_gtk_read_nodes needs the GTK desktop, which this build lacks.\n", stderr);
    return 0;
}
#endif
