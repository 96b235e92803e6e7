// The grant check of one page call, averaged over a table of typical and
// edge-case calls (own pages, loopback and HTTPS remote pages, refusals,
// unknown names). Target: at most 1 microsecond per check.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "context/access_check.hpp"
#include "context/grant_table.hpp"

namespace {

using wynd::context::Caller;

struct Call {
    std::string command, window, url;
};

const std::vector<Call> CALLS = {
    {"quit_required_update", "window", "wynd-page://localhost/index.html"},
    {"quit_required_update", "update-recovery", "wynd-page://localhost/recovery.html"},
    {"app_quit", "window", "wynd-page://localhost/index.html"},
    {"app_quit", "main", "https://any.example.org/some/path"},
    {"runtime_fetch", "main", "http://localhost:5173/chat?x=1#top"},
    {"runtime_fetch", "main", "http://127.0.0.1/"},
    {"runtime_fetch", "main", "http://[::1]:3000/app"},
    {"runtime_fetch", "main", "https://example.com:8443/"},
    {"runtime_fetch", "main", "http://192.168.1.20:5173/"},
    {"marlo_pane_focus", "main", "https://ud.zoded.app/board"},
    {"marlo_pane_focus", "main", "https://ud-feature-42-preview.zoded.app/"},
    {"marlo_pane_still", "main", "https://ud.zoded.app/"},
    {"shell:event|listen", "window", "https://example.com/"},
    {"runtime_fetch", "overlay-2", "wynd-page://localhost/overlay.html"},
    {"runtime_fetch", "main-", "wynd-page://localhost/window.html"},
    {"runtime_fetch", "main-2", "https://example.com/"},
    {"shell:app|hide", "main", "https://example.com/"},
    {"shell:app|hide", "window", "wynd-page://localhost/index.html"},
    {"runtime_connection", "update-recovery", "wynd-page://localhost/recovery.html"},
    {"not_a_command", "window", "wynd-page://localhost/index.html"},
};

void BM_GrantCheck(benchmark::State& state) {
    const auto& table = wynd::context::builtin_grant_table();
    std::size_t allowed = 0;
    for (auto _ : state) {
        for (const Call& call : CALLS) {
            auto refusal = wynd::context::check(
                table, Caller{call.command, call.window, call.window, call.url,
                              wynd::context::is_own_page(call.url)});
            allowed += !refusal.has_value();
            benchmark::DoNotOptimize(refusal);
        }
    }
    benchmark::DoNotOptimize(allowed);
    // Report the time of one check, not of the whole table.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(CALLS.size()));
    state.counters["per_check"] = benchmark::Counter(
        static_cast<double>(state.iterations() * CALLS.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrantCheck);

}  // namespace

BENCHMARK_MAIN();
