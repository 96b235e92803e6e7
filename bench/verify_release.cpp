// Release check of a 200 MiB staged archive as an install does it: the
// archive's SHA-256 and then its signature, prehashed ("ED") and legacy
// ("Ed"), over one mapping (`with_verified_bytes`), against `sha256sum` plus
// `minisign -V -q` on the same file in the same run, turn about (target: at
// most 1.1 times the two tools' time). The key pair is made with
// `minisign -G -W` in a temporary folder and removed afterwards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/base64.hpp"
#include "support/measure.hpp"
#include "updates/signing/minisign_signature.hpp"
#include "updates/updater/staged_archive.hpp"

namespace {

using wynd::bench::run_tool;
using wynd::bench::ms_since;
using wynd::bench::median;

namespace fs = std::filesystem;
constexpr std::size_t ARCHIVE_BYTES = 200u * 1024u * 1024u;
constexpr const char* VERSION = "1.2.3";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Fixture {
    fs::path dir;
    fs::path archive;
    std::string key;  // Base64 of the public-key file
    std::string prehashed;
    std::string legacy;

    Fixture() {
        char pattern[] = "/tmp/wynd-bench-verify-XXXXXX";
        dir = ::mkdtemp(pattern);
        archive = dir / "Wynd.app.tar.gz";
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1024 * 1024 / 8);
        std::ofstream out(archive, std::ios::binary);
        for (std::size_t written = 0; written < ARCHIVE_BYTES; written += block.size() * 8) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        out.close();
        const auto pub = (dir / "key.pub").string();
        const auto sec = (dir / "key.sec").string();
        if (run_tool({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) std::abort();
        const std::string trusted = std::string("timestamp:1700000000\tfile:Wynd.app.tar.gz\tversion:") + VERSION;
        if (run_tool({"minisign", "-S", "-s", sec, "-m", archive.string(), "-x", (dir / "ED.minisig").string(), "-t",
                 trusted}) != 0 ||
            run_tool({"minisign", "-S", "-l", "-s", sec, "-m", archive.string(), "-x", (dir / "Ed.minisig").string(), "-t",
                 trusted}) != 0)
            std::abort();
        fs::remove(sec);
        key = wynd::base::base64_encode(slurp(pub));
        prehashed = slurp(dir / "ED.minisig");
        legacy = slurp(dir / "Ed.minisig");
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The archive staged as a download leaves it: an anonymous file with its
// length and digest recorded.
std::shared_ptr<wynd::updater::DownloadedArchive> staged(const Fixture& f) {
    static const auto archive = [&] {
        auto writer = wynd::updater::ArchiveWriter::create_with_limit(f.dir, f.dir, ARCHIVE_BYTES);
        if (!writer) std::abort();
        const std::string bytes = slurp(f.archive);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (std::size_t at = 0; at < bytes.size(); at += wynd::updater::kArchiveBufferBytes) {
            const auto length = std::min(wynd::updater::kArchiveBufferBytes, bytes.size() - at);
            if (!writer->write_chunk({data + at, length})) std::abort();
        }
        auto finished = std::move(*writer).finish();
        if (!finished) std::abort();
        return *finished;
    }();
    return archive;
}

bool verify_ours(const Fixture& f, bool legacy, std::string& error) {
    auto result = staged(f)->with_verified_bytes([&](wynd::updater::Bytes bytes) {
        return wynd::signing::verify_release(bytes, legacy ? f.legacy : f.prehashed, f.key, VERSION);
    });
    if (!result) error = result.error();
    else if (!*result) error = result->error().message;
    return result && *result;
}

bool verify_tool(const Fixture& f, bool legacy) {
    const auto pub = (f.dir / "key.pub").string();
    const auto signature = (f.dir / (legacy ? "Ed.minisig" : "ED.minisig")).string();
    return run_tool({"sha256sum", f.archive.string()}) == 0 &&
           run_tool({"minisign", "-V", "-q", "-p", pub, "-m", f.archive.string(), "-x", signature}) == 0;
}

// Each iteration checks the archive once with the tool and once with ours, in
// alternating order, so a change in the machine's load falls on both alike;
// the counters are the medians and their ratio.
void compare(benchmark::State& state, bool legacy) {
    auto& f = fixture();
    std::vector<double> ours_ms, tool_ms;
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours_now = (turn == 0) == ours_first;
            const auto began = std::chrono::steady_clock::now();
            if (ours_now) {
                std::string error;
                if (!verify_ours(f, legacy, error)) state.SkipWithError(error.c_str());
                ours_ms.push_back(ms_since(began));
            } else {
                if (!verify_tool(f, legacy)) state.SkipWithError("sha256sum or minisign -V failed");
                tool_ms.push_back(ms_since(began));
            }
        }
        ours_first = !ours_first;
    }
    const double ours = median(ours_ms);
    const double tool = median(tool_ms);
    state.counters["ours_ms"] = ours;
    state.counters["minisign_ms"] = tool;
    state.counters["ratio"] = ours / tool;
    state.SetLabel(ours / tool <= 1.1 ? "target ratio <= 1.1 (met)" : "target ratio <= 1.1 (missed)");
}

void BM_VerifyRelease_ED(benchmark::State& state) { compare(state, false); }
void BM_VerifyRelease_Ed(benchmark::State& state) { compare(state, true); }

BENCHMARK(BM_VerifyRelease_ED)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_VerifyRelease_Ed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
