// Streams 1 GiB from the runtime stand-in through the fetch proxy's native
// path (shared HTTP client, relay, back-pressure) into a channel consumer,
// against the `curl` tool reading the same route to /dev/null in the same
// run. A second case reads slowly and reports the growth of the process's
// resident memory while the proxy holds the runtime back.
//
// Goals: proxy throughput at least 80% of curl's; resident growth with a
// slow reader at most 64 MiB.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include "base/process.hpp"
#include "runtime_proxy/fetch.hpp"
#include "runtime_proxy/proxy.hpp"
#include "support/resident.hpp"

namespace {

using namespace wynd;
using namespace wynd::runtime_proxy;

constexpr std::uint64_t TOTAL = 1ull << 30;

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

// The page side of a channel: chunks wait in a queue until a reader thread
// takes them, like the shell's queue until the page collects.
class ChannelConsumer final : public FetchSink {
public:
    explicit ChannelConsumer(std::chrono::microseconds per_mib) : per_mib_(per_mib) {
        reader_ = std::thread([this] { read(); });
    }
    ~ChannelConsumer() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }

    Status send_json(const nlohmann::ordered_json& message) override {
        std::lock_guard lock(mutex_);
        auto type = message.value("type", "");
        if (type == "end" || type == "error") {
            finished_ = true;
            failed_ = type == "error";
            if (failed_) error_ = message.value("message", "");
        }
        changed_.notify_all();
        return base::ok();
    }
    Status send_bytes(std::string_view chunk) override {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(chunk);
        pending_ += chunk.size();
        changed_.notify_all();
        return base::ok();
    }
    std::uint64_t pending_bytes() const override {
        std::lock_guard lock(mutex_);
        return pending_;
    }
    void when_below(std::uint64_t limit, std::function<void()> wake) override {
        {
            std::lock_guard lock(mutex_);
            if (pending_ >= limit) {
                wakers_.emplace_back(limit, std::move(wake));
                return;
            }
        }
        wake();
    }

    // Waits for the end; false on an error message.
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ && queue_.empty(); });
        return !failed_;
    }
    std::uint64_t taken() const { return taken_.load(); }
    std::string error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    std::uint64_t peak_rss() const { return peak_rss_.load(); }

private:
    void read() {
        std::uint64_t since_pause = 0;
        for (;;) {
            std::string chunk;
            std::vector<std::function<void()>> wake;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
                pending_ -= chunk.size();
                taken_ += chunk.size();
                std::erase_if(wakers_, [&](auto& w) {
                    if (pending_ >= w.first) return false;
                    wake.push_back(std::move(w.second));
                    return true;
                });
                if (queue_.empty()) changed_.notify_all();
            }
            for (auto& w : wake) w();
            since_pause += chunk.size();
            if (per_mib_.count() > 0 && since_pause >= (1u << 20)) {
                since_pause = 0;
                peak_rss_ = std::max(peak_rss_.load(), resident_bytes());
                std::this_thread::sleep_for(per_mib_);
            }
        }
    }

    std::chrono::microseconds per_mib_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::uint64_t pending_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakers_;
    bool finished_ = false, failed_ = false, stop_ = false;
    std::string error_;
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::uint64_t> peak_rss_{0};
    std::thread reader_;
};

std::shared_ptr<Proxy> make_proxy() {
    auto client = HttpClient::create();
    if (!client) throw std::runtime_error(client.error());
    return std::make_shared<Proxy>(std::move(*client));
}

HttpRequest large_request(std::uint64_t bytes) {
    HttpRequest request;
    request.url = standin().url + "/test/large?bytes=" + std::to_string(bytes);
    request.headers = {{"authorization", "Bearer " + standin().token}};
    return request;
}

void BM_ProxyStream(benchmark::State& state) {
    auto proxy = make_proxy();
    for (auto _ : state) {
        auto consumer = std::make_shared<ChannelConsumer>(std::chrono::microseconds(0));
        auto id = start_fetch(*proxy, "window", large_request(TOTAL), consumer);
        if (!id || !consumer->wait() || consumer->taken() != TOTAL) {
            state.SkipWithError(("the stream failed: " + consumer->error() + " after " +
                                 std::to_string(consumer->taken()) + " bytes").c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}

void BM_CurlToDevNull(benchmark::State& state) {
    for (auto _ : state) {
        base::SpawnOptions options;
        options.program = "curl";
        options.args = {"-s", "-o", "/dev/null", "-H", "Authorization: Bearer " + standin().token,
                        standin().url + "/test/large?bytes=" + std::to_string(TOTAL)};
        auto child = base::spawn(options);
        if (!child) {
            state.SkipWithError(child.error().c_str());
            break;
        }
        auto status = child->wait();
        if (!status || !status->success()) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}

void BM_ProxySlowReaderMemory(benchmark::State& state) {
    auto proxy = make_proxy();
    const std::uint64_t bytes = 256ull << 20;
    for (auto _ : state) {
        const auto before = resident_bytes();
        auto consumer = std::make_shared<ChannelConsumer>(std::chrono::microseconds(2000));
        auto id = start_fetch(*proxy, "window", large_request(bytes), consumer);
        if (!id || !consumer->wait()) state.SkipWithError("the stream failed");
        state.counters["rss_growth_MiB"] =
            static_cast<double>(consumer->peak_rss() > before ? consumer->peak_rss() - before : 0) / (1 << 20);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_CurlToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProxyStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProxySlowReaderMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
