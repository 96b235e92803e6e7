// Streams 1 GiB from the runtime stand-in through the fetch proxy as a page
// of the headless application gets it (the `runtime_fetch` command, the
// shared HTTP client, the relay with its back-pressure, the shell's page
// channel, the page collecting each chunk), against the `curl` tool reading the same route to /dev/null in the same
// run. A second case reads slowly and reports the growth of the process's
// resident memory while the proxy holds the runtime back.
//
// Goals: proxy throughput at least 80% of curl's (the `ratio` counter, curl
// measured first in the same run); resident growth with a slow reader at
// most 64 MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include "backends/headless/headless.hpp"
#include "base/allocator.hpp"
#include "base/process.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "support/resident.hpp"

namespace {

using namespace wynd;
using namespace wynd::runtime_proxy;

using shell::Json;

constexpr std::uint64_t TOTAL = 1ull << 30;
constexpr double kThroughputTarget = 0.8;     // at least, against curl's
constexpr double kSlowReaderGrowthMiB = 64;  // at most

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
};

StandIn& standin() {
    static StandIn instance;
    return instance;
}

using wynd::bench::resident_bytes;

// A page on the headless desktop reading one fetch's channel the way the
// shell's page script does: told on the main thread that a message waits, it
// collects with the shell's collect command until nothing is left (a notice
// that comes while it collects makes it look once more). The fetch itself
// goes through the production command and sink (`runtime_fetch`, the
// shell's channel). A slow page sleeps `per_mib` after each MiB it takes.
class Page {
public:
    Page(headless::HeadlessDesktop& desktop, shell::ChannelId channel, std::chrono::microseconds per_mib)
        : desktop_(desktop), channel_(channel), per_mib_(per_mib) {}

    // On the main thread, for each message sent on a page channel.
    void notice(shell::ChannelId channel) {
        if (channel != channel_ || finished_) return;
        if (draining_) {
            again_ = true;
            return;
        }
        draining_ = true;
        do {
            again_ = false;
            drain();
        } while (again_ && !finished_);
        draining_ = false;
    }

    bool finished() const { return finished_; }
    bool failed() const { return failed_; }
    std::uint64_t taken() const { return taken_; }
    const std::string& error() const { return error_; }
    std::uint64_t peak_rss() const { return peak_rss_; }

private:
    void drain() {
        shell::InvokeRequest collect;
        collect.command = std::string(shell::CHANNEL_COLLECT_COMMAND);
        collect.window_label = "window";
        while (!finished_) {
            collect.payload = Json{{"id", shell::channel_reference(channel_)}};
            auto next = desktop_.invoke_now(collect);
            if (!next || !*next || !(*next)->ok) {
                end(!next ? "the collect command did not answer at once"
                          : !*next ? next->error() : std::get<Json>((*next)->body).dump());
                return;
            }
            const auto& body = (*next)->body;
            if (const auto* bytes = std::get_if<shell::Bytes>(&body)) {
                taken_ += bytes->size();
                since_pause_ += bytes->size();
                if (per_mib_.count() > 0 && since_pause_ >= (1u << 20)) {
                    since_pause_ = 0;
                    peak_rss_ = std::max(peak_rss_, resident_bytes());
                    std::this_thread::sleep_for(per_mib_);
                }
                continue;
            }
            const Json& value = std::get<Json>(body);
            if (value.is_null()) return;
            const auto type = value["message"].value("type", "");
            if (type == "error") end(value["message"].value("message", ""));
            if (type == "end") end(std::nullopt);
        }
    }

    void end(std::optional<std::string> error) {
        if (error) error_ = *error;
        failed_ = error.has_value();
        finished_ = true;
    }

    headless::HeadlessDesktop& desktop_;
    shell::ChannelId channel_;
    std::chrono::microseconds per_mib_;
    bool draining_ = false, again_ = false;
    bool finished_ = false, failed_ = false;
    std::string error_;
    std::uint64_t taken_ = 0, since_pause_ = 0;
    std::uint64_t peak_rss_ = 0;
};

const std::string OWN_PAGE = "wynd-page://localhost/index.html";

std::string uri_component(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The application on the headless desktop, connected to the stand-in, with
// the fetch proxy installed and the window "window" showing an own page.
struct Application {
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> app;
    std::optional<shell::AppHandle> handle;
    Page* page = nullptr;  // the page reading now (main thread)
    shell::ChannelId next_channel = 1;

    Application() {
        base::keep_freed_memory_for_reuse();  // as the desktop's entry does
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        desktop->on_channel_message([this](std::string_view, shell::ChannelId id) {
            if (page) page->notice(id);
        });
        auto built = shell::Builder().build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        app.emplace(std::move(*built));
        handle.emplace(app->handle());
        auto state = Desktop::create(std::nullopt);
        if (!state) throw std::runtime_error(state.error());
        auto shared = std::shared_ptr<Desktop>(std::move(*state));
        {
            auto link = shared->link.lock();
            if (!link) throw std::runtime_error("the desktop's link lock is unusable");
            **link = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(),
                                     RuntimeConnection{standin().url, standin().token});
        }
        handle->manage_shared<Desktop>(shared);
        if (auto installed = runtime_proxy::install(*handle); !installed) throw std::runtime_error(installed.error());
        if (auto made = handle->create_window({.label = "window", .url = OWN_PAGE}); !made)
            throw std::runtime_error(made.error());
        handle->turn_loop_for(std::chrono::milliseconds(50));  // the page loads
    }

    // Fetches `bytes` from the stand-in for a page that reads at `per_mib`;
    // the page when it has finished.
    std::unique_ptr<Page> fetch(std::uint64_t bytes, std::chrono::microseconds per_mib) {
        const shell::ChannelId channel = next_channel++;
        auto reader = std::make_unique<Page>(*desktop, channel, per_mib);
        page = reader.get();
        shell::InvokeRequest request;
        request.command = "runtime_fetch";
        request.payload = shell::Bytes{};
        request.window_label = request.webview_label = "window";
        request.url = OWN_PAGE;
        const nlohmann::ordered_json description = {
            {"channel", shell::channel_reference(channel)},
            {"headers", nlohmann::ordered_json::array({nlohmann::ordered_json::array(
                            {"Authorization", "Bearer " + standin().token})})},
            {"method", "GET"},
            {"url", standin().url + "/test/large?bytes=" + std::to_string(bytes)}};
        request.headers[std::string(runtime_proxy::REQUEST_HEADER)] = uri_component(description.dump());
        auto id = runtime_proxy::runtime_fetch(*handle, request);
        if (!id || !id->is_number_unsigned()) {
            detach();
            throw std::runtime_error(id ? "the fetch was not the runtime's" : id.error());
        }
        while (!reader->finished()) handle->turn_loop_for(std::chrono::milliseconds(5));
        detach();
        return reader;
    }

    void detach() { page = nullptr; }
};

Application& application() {
    static Application instance;
    return instance;
}

double curl_bytes_per_second = 0;  // the anchor, measured first in the same run

void BM_ProxyStream(benchmark::State& state) {
    auto& app = application();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = app.fetch(TOTAL, std::chrono::microseconds(0));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (page->failed() || page->taken() != TOTAL) {
            state.SkipWithError(("the stream failed: " + page->error() + " after " +
                                 std::to_string(page->taken()) + " bytes").c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
    if (curl_bytes_per_second > 0 && seconds > 0) {
        const double ratio = double(state.iterations() * TOTAL) / seconds / curl_bytes_per_second;
        state.counters["ratio"] = ratio;
        state.counters["target_ratio_min"] = kThroughputTarget;
        state.SetLabel(std::string("throughput against curl's; target >= 0.8") +
                       (ratio >= kThroughputTarget ? " (met)" : " (missed)"));
    }
}

void BM_CurlToDevNull(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        base::SpawnOptions options;
        options.program = "curl";
        options.args = {"-s", "-o", "/dev/null", "-H", "Authorization: Bearer " + standin().token,
                        standin().url + "/test/large?bytes=" + std::to_string(TOTAL)};
        const auto start = std::chrono::steady_clock::now();
        auto child = base::spawn(options);
        if (!child) {
            state.SkipWithError(child.error().c_str());
            break;
        }
        auto status = child->wait();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!status || !status->success()) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
    if (seconds > 0) curl_bytes_per_second = double(state.iterations() * TOTAL) / seconds;
}

void BM_ProxySlowReaderMemory(benchmark::State& state) {
    auto& app = application();
    const std::uint64_t bytes = 256ull << 20;
    for (auto _ : state) {
        const auto before = resident_bytes();
        auto page = app.fetch(bytes, std::chrono::microseconds(2000));
        if (page->failed() || page->taken() != bytes) state.SkipWithError("the stream failed");
        const double growth =
            static_cast<double>(page->peak_rss() > before ? page->peak_rss() - before : 0) / (1 << 20);
        state.counters["rss_growth_MiB"] = growth;
        state.counters["target_rss_growth_MiB_max"] = kSlowReaderGrowthMiB;
        state.SetLabel(std::string("resident growth with a slow page; target <= 64 MiB") +
                       (growth <= kSlowReaderGrowthMiB ? " (met)" : " (missed)"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_CurlToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProxyStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProxySlowReaderMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
