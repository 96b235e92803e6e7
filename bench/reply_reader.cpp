// Runtime line throughput: reply lines read and routed per second on one
// core (target: at least 1,000,000 short lines/s), and native-result lines
// built per second (target: at least 200,000/s). Also the strict reader on
// one object of many members, as a hostile page or file may send: reading
// stays linear, so the time per member at 1,000,000 members is within twice
// that at 10,000 (compare the items_per_second of the two).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "runtime/lines.hpp"
#include "runtime/reader.hpp"
#include "runtime/reply.hpp"

namespace {

const std::vector<std::string> SHORT_LINES = {
    R"({"type":"busy"})",
    R"({"type":"origins"})",
    R"({"type":"stopping"})",
    R"({"type":"native","id":"42","operation":"screenRecording.read"})",
};

void BM_ReadAndRouteShortLines(benchmark::State& state) {
    auto [sender, receiver] = wynd::base::unbounded_channel<wynd::Reply>();
    wynd::ReplyRoutes routes{.native = [](wynd::NativeRequest request) { benchmark::DoNotOptimize(request.id); }};
    std::size_t i = 0;
    for (auto _ : state) {
        auto reply = wynd::read_reply(SHORT_LINES[i++ % SHORT_LINES.size()]);
        wynd::route_reply(routes, std::move(*reply), sender);
        if (auto taken = receiver.try_recv()) benchmark::DoNotOptimize(taken->kind);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAndRouteShortLines);

void BM_NativeResultLine(benchmark::State& state) {
    auto result = wynd::NativeResult::success({{"granted", true}, {"state", "authorized"}});
    std::size_t id = 0;
    for (auto _ : state) {
        auto line = wynd::native_result_line(std::to_string(id++), result);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NativeResultLine);

void BM_StrictReadOfManyMembers(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"member" : "\"member") + std::to_string(i) + "\":1";
    text += "}";
    for (auto _ : state) {
        auto value = wynd::base::json::parse_value(text);
        if (!value || value->size() != count) state.SkipWithError("the object did not read");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_StrictReadOfManyMembers)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
