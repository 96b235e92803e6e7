// An update archive of 200 MiB fetched from a local HTTPS server and verified
// the way the updater stages it (`download_archive_stream`, which writes it to
// an unnamed file and checks its signature through
// `verify_downloaded_archive`), against the tools doing the same on the same
// server in the same run: `curl --cacert … -o file`, `sha256sum file` and
// `minisign -V -q`. The two take turns in each iteration so that a change in
// the machine's load falls on both alike.
//
// Targets: ours at most 1.0 times the tools' sum (the counter ratio), and the
// anonymous memory the download adds at most 16 MiB (anon_growth_mib: the
// highest RssAnon seen while it runs, less the figure before it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "backends/headless/headless.hpp"
#include "base/base64.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"
#include "support/measure.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/download.hpp"
#include "updates/updater/updates.hpp"

namespace {

using wynd::bench::run_tool;
using wynd::bench::ms_since;
using wynd::bench::median;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
constexpr std::size_t kArchiveBytes = 200u * 1024u * 1024u;
constexpr double kTargetRatio = 1.0;
constexpr double kTargetAnonMib = 16;
const std::string kPath = "/a/Wynd.app.tar.gz";
const std::string kVersion = "1.4.0";

// RssAnon from /proc/self/status, in bytes; 0 when it cannot be read.
std::uint64_t anonymous_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

struct Fixture {
    wynd::testing::TempDir dir{"wynd-bench-download"};
    wynd::testing::HttpsFeed feed;
    wynd::testing::MinisignPair key;
    std::string signature;  // the archive's .minisig text
    std::optional<wynd::shell::App> application;
    std::optional<wynd::shell::AppHandle> app;

    Fixture() {
        std::mt19937_64 random(11);
        std::string archive(kArchiveBytes, '\0');
        for (std::size_t at = 0; at + 8 <= archive.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(archive.data() + at, &word, 8);
        }
        feed.serve(kPath, archive);
        signature = key.sign(archive, false, "timestamp:1700000000\tfile:Wynd.app.tar.gz\tversion:" + kVersion);
        wynd::testing::write_whole_file(dir.path() / "Wynd.app.tar.gz.minisig", signature);
        archive.clear();
        archive.shrink_to_fit();

        ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
        auto built = wynd::shell::Builder().build(std::make_unique<wynd::headless::HeadlessDesktop>());
        if (!built) std::abort();
        application.emplace(std::move(*built));
        app.emplace(application->handle());
        wynd::updater::Environment environment;
        environment.registry = std::make_shared<const Json>(
            Json{{"channels", {{"stable", {{"updates", {{"endpoint", feed.url("/v1/stable/latest.json")}}}}}}}});
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.ca_file = feed.ca_file();
        app->manage<wynd::updater::Updates>(
            wynd::updater::Updates::with_preference({"stable", false, true}, environment));
        app->manage<wynd::update_enforcement::Enforcement>(wynd::update_enforcement::Enforcement::Start{
            dir.path() / "update-policy-stable.json", key.settings_key(), "1.3.0", "stable", std::nullopt, true,
            false});
    }

    // The staged way: the archive streamed into an unnamed file and verified.
    bool ours(std::string& error) {
        auto& updates = app->state<wynd::updater::Updates>();
        const wynd::updater::ReleaseRecord offered{kVersion, std::nullopt, std::nullopt, feed.url(kPath),
                                                   wynd::base::base64_encode(signature)};
        auto archive = wynd::updater::download_archive_stream(*app, offered, updates.generation(), nullptr);
        if (!archive) error = archive.error().message;
        return archive.has_value();
    }

    // The tools' way, into a named file that is removed afterwards.
    bool tools() {
        const auto file = (dir.path() / "Wynd.app.tar.gz").string();
        const bool ok =
            run_tool({"curl", "-sSf", "--cacert", feed.ca_file().string(), "-o", file, feed.url(kPath)}) == 0 &&
            run_tool({"sha256sum", file}) == 0 &&
            run_tool({"minisign", "-V", "-q", "-p", key.public_path().string(), "-m", file, "-x",
                      (dir.path() / "Wynd.app.tar.gz.minisig").string()}) == 0;
        fs::remove(file);
        return ok;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DownloadAndVerify(benchmark::State& state) {
    auto& f = fixture();
    std::vector<double> ours_ms, tools_ms;
    double growth_mib = 0;
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours_now = (turn == 0) == ours_first;
            if (ours_now) {
                const auto before = anonymous_bytes();
                std::atomic<bool> done{false};
                std::atomic<std::uint64_t> highest{before};
                std::thread sampler([&] {
                    while (!done.load()) {
                        highest.store(std::max(highest.load(), anonymous_bytes()));
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                });
                const auto began = std::chrono::steady_clock::now();
                std::string error;
                const bool ok = f.ours(error);
                ours_ms.push_back(ms_since(began));
                done.store(true);
                sampler.join();
                growth_mib = std::max(growth_mib, static_cast<double>(highest.load() - before) / (1024.0 * 1024.0));
                if (!ok) state.SkipWithError(error.c_str());
            } else {
                const auto began = std::chrono::steady_clock::now();
                if (!f.tools()) state.SkipWithError("curl, sha256sum or minisign failed");
                tools_ms.push_back(ms_since(began));
            }
        }
        ours_first = !ours_first;
    }
    if (ours_ms.empty() || tools_ms.empty()) return;
    const double ours = median(ours_ms);
    const double tools = median(tools_ms);
    const double ratio = ours / tools;
    state.counters["ours_ms"] = ours;
    state.counters["tools_ms"] = tools;
    state.counters["ratio"] = ratio;
    state.counters["anon_growth_mib"] = growth_mib;
    state.SetLabel(std::string("target ratio <= 1.0, anonymous growth <= 16 MiB (") +
                   (ratio <= kTargetRatio && growth_mib <= kTargetAnonMib ? "met" : "not met") + ")");
}

}  // namespace

BENCHMARK(BM_DownloadAndVerify)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
