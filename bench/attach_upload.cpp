// attach_native's upload of four 60 MiB pasted pictures to the runtime
// stand-in (one multipart body), against the `curl` tool posting the same
// body to the same route in the same run; and the growth of the process's
// resident memory while the upload runs.
//
// Goals: throughput at least 80% of curl's; peak resident growth at most
// 1.3 times the pictures' bytes (the body goes to libcurl uncopied and each
// picture is released once it is in the body).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "base/allocator.hpp"
#include "base/process.hpp"
#include "exchange/native_attachments/references.hpp"
#include "exchange/native_attachments/upload.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "support/resident.hpp"

namespace {

using namespace wynd;

constexpr std::size_t PICTURE = 60ull << 20;
constexpr int PICTURES = 4;

struct StandIn {
    base::Child child;
    std::string url, token;

    StandIn() {
        base::SpawnOptions options;
        options.program = std::string(WYND_BUNDLE_DIR) + "/Contents/MacOS/wynd-node";
        options.args = {std::string(WYND_BUNDLE_DIR) + "/Contents/Resources/runtime/host.mjs"};
        options.stdin_mode = base::Stdio::pipe;
        options.stdout_mode = base::Stdio::pipe;
        auto spawned = base::spawn(options);
        if (!spawned) throw std::runtime_error(spawned.error());
        child = std::move(*spawned);
        std::string line;
        char c;
        pollfd pfd{child.stdout_pipe.get(), POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 10000) > 0 &&
               ::read(child.stdout_pipe.get(), &c, 1) == 1)
            line.push_back(c);
        auto ready = nlohmann::ordered_json::parse(line);
        url = ready["url"];
        token = ready["token"];
    }
    ~StandIn() {
        (void)child.kill();
        (void)child.wait();
    }
    void forget_posts() const {
        base::SpawnOptions options;
        options.program = "curl";
        options.args = {"-s", "-o", "/dev/null", "-X", "POST", "-H", "Authorization: Bearer " + token,
                        url + "/test/posts/forget"};
        if (auto child = base::spawn(options)) (void)child->wait();
    }
};

StandIn& standin() {
    static StandIn instance;
    return instance;
}

using wynd::bench::resident_bytes;

// Seconds spent in the timed part of each benchmark's iterations, so that
// attach_native's throughput is given as a share of curl's from this run.
double curl_seconds_per_body = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A headless application with the registry and a runtime link to the stand-in.
struct UploadApp {
    std::optional<shell::App> app;
    std::optional<shell::AppHandle> handle;

    UploadApp() {
        base::keep_freed_memory_for_reuse();  // as the desktop's entry does
        auto built = shell::Builder().build(std::make_unique<headless::HeadlessDesktop>());
        if (!built) throw std::runtime_error(built.error());
        app.emplace(std::move(*built));
        handle.emplace(app->handle());
        handle->manage<native_attachments::References>();
        auto state = Desktop::create(std::nullopt);
        auto shared = std::shared_ptr<Desktop>(std::move(*state));
        {
            auto link = shared->link.lock();
            **link = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(),
                                     RuntimeConnection{standin().url, standin().token});
        }
        handle->manage_shared<Desktop>(shared);
        if (!runtime_proxy::install(*handle)) throw std::runtime_error("no proxy");
    }

    std::vector<std::string> issue_pictures() {
        std::vector<std::string> references;
        for (int i = 0; i < PICTURES; ++i) {
            auto issued = handle->state<native_attachments::References>().issue(
                "window",
                native_attachments::PastedData{"Pasted image.png", std::string(PICTURE, static_cast<char>('a' + i)),
                                               "image/png"},
                base::default_clock().now());
            if (!issued) throw std::runtime_error(issued.error());
            references.push_back(issued->reference);
        }
        return references;
    }
};

void BM_AttachNative(benchmark::State& state) {
    UploadApp app;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto references = app.issue_pictures();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto reply = native_attachments::attach(*app.handle, "window", "bench", references);
        seconds += seconds_since(start);
        if (!reply || (*reply)["files"].size() != PICTURES) {
            state.SkipWithError(reply ? ("unexpected reply " + reply->dump()).c_str() : reply.error().message.c_str());
            break;
        }
        state.PauseTiming();
        standin().forget_posts();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PICTURE * PICTURES));
    // Goal: at least 0.8.
    if (curl_seconds_per_body > 0 && seconds > 0)
        state.counters["throughput_vs_curl"] = curl_seconds_per_body / (seconds / double(state.iterations()));
}

void BM_CurlSameBody(benchmark::State& state) {
    std::vector<native_attachments::Upload> items;
    for (int i = 0; i < PICTURES; ++i)
        items.push_back({"Pasted image.png", "image/png", std::string(PICTURE, static_cast<char>('a' + i))});
    auto body = native_attachments::multipart(std::move(items));
    const std::string file = "/tmp/wynd-bench-attach-" + std::to_string(::getpid());
    std::ofstream(file, std::ios::binary) << body->body;
    body->body.clear();
    body->body.shrink_to_fit();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        base::SpawnOptions options;
        options.program = "curl";
        options.args = {"-s", "-o", "/dev/null", "-H", "Authorization: Bearer " + standin().token, "-H",
                        "Content-Type: " + body->content_type, "--data-binary", "@" + file,
                        standin().url + "/v1/conversations/bench/attachments/data"};
        auto child = base::spawn(options);
        if (!child) {
            state.SkipWithError(child.error().c_str());
            break;
        }
        auto status = child->wait();
        seconds += seconds_since(start);
        if (!status || !status->success()) state.SkipWithError("curl failed");
        state.PauseTiming();
        standin().forget_posts();
        state.ResumeTiming();
    }
    ::unlink(file.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PICTURE * PICTURES));
    if (state.iterations() > 0) curl_seconds_per_body = seconds / double(state.iterations());
}

void BM_AttachNativeMemory(benchmark::State& state) {
    UploadApp app;
    for (auto _ : state) {
        // The kernel's peak mark is set back to now; a sampler stands in
        // where it cannot be.
        const bool marked = wynd::bench::reset_peak_resident();
        const auto before = resident_bytes();
        auto references = app.issue_pictures();
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> peak{resident_bytes()};
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak.load(), resident_bytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        auto reply = native_attachments::attach(*app.handle, "window", "bench", references);
        done = true;
        sampler.join();
        if (marked) peak = std::max(peak.load(), wynd::bench::peak_resident_bytes());
        if (!reply || (*reply)["files"].size() != PICTURES)
            state.SkipWithError(reply ? ("unexpected reply " + reply->dump()).c_str() : reply.error().message.c_str());
        const double pictures = double(PICTURE) * PICTURES;
        const double growth = double(peak.load() > before ? peak.load() - before : 0);
        state.counters["rss_growth_MiB"] = growth / (1 << 20);
        // Goal: at most 1.3 (the pictures themselves are 1.0 of it).
        state.counters["growth_per_picture_byte"] = growth / pictures;
        state.counters["kernel_peak_mark"] = marked ? 1 : 0;
        standin().forget_posts();
    }
}

BENCHMARK(BM_CurlSameBody)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AttachNative)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AttachNativeMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
