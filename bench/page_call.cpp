// The native path of one page call on the headless desktop: the bridge hands
// the call to the shell, which runs the grant check, then the update-required
// gate, the dispatcher and a synchronous command, and delivers the answer.
// Goal: at least 100,000 calls per second on one core.

#include <benchmark/benchmark.h>

#include <memory>

#include "backends/headless/headless.hpp"
#include "context/access_check.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "shell/app.hpp"
#include "shell/core.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace {

struct Fixture {
    std::unique_ptr<wynd::shell::App> app;
    wynd::shell::AppHandle handle() const { return app->handle(); }

    Fixture() {
        if (!wynd::dispatch::register_all_commands()) std::abort();
        auto binding = std::make_shared<wynd::AppBinding>();
        auto table = std::shared_ptr<const wynd::context::GrantTable>(&wynd::context::builtin_grant_table(),
                                                                      [](const wynd::context::GrantTable*) {});
        auto built = wynd::shell::Builder()
                         .invoke_handler(wynd::commands(binding))
                         .access_check(wynd::context::make_access_check(table))
                         .build(std::make_unique<wynd::headless::HeadlessDesktop>());
        if (!built) std::abort();
        app = std::make_unique<wynd::shell::App>(std::move(*built));
        binding->bind(app->handle());
        // Update enforcement exists and does not block: the gate reads the flag.
        app->handle().manage<wynd::update_enforcement::Enforcement>();
    }
};

void page_call(benchmark::State& state, const char* command, wynd::shell::Json args) {
    Fixture fixture;
    auto core = fixture.handle().core();
    std::size_t answered = 0;
    bool failed = false;
    for (auto _ : state) {
        wynd::shell::InvokeRequest request;
        request.command = command;
        request.payload = args;
        request.window_label = "window";
        request.webview_label = "window";
        request.url = "wynd-page://localhost/window.html";
        core->on_invoke(std::move(request), wynd::shell::Responder(command, [&](wynd::shell::InvokeResponse r) {
                            ++answered;
                            failed |= !r.ok;
                        }));
    }
    if (failed || answered != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_PageCallWithoutArguments(benchmark::State& state) {
    page_call(state, "window_presence_followed", wynd::shell::Json::object());
}
void BM_PageCallWithAnArgument(benchmark::State& state) {
    page_call(state, "acknowledgements_shown", wynd::shell::Json{{"open", false}});
}

BENCHMARK(BM_PageCallWithoutArguments);
BENCHMARK(BM_PageCallWithAnArgument);

}  // namespace

BENCHMARK_MAIN();
