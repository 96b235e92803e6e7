// Bundle replacement from a 200 MiB update archive mapped from disk (the
// signature check, extraction beside the bundle, syncing every file and
// folder, the exchange and the old tree's removal) against the tools doing
// the same work on the same archive in the same run: `minisign -V`, then
// `tar -xzf` into a fresh folder, then `sync -f` on it. Turn about; target:
// at most 1.2 times the tools' time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "support/measure.hpp"
#include "updates/updater/replace.hpp"

namespace {

using wynd::bench::run_tool;
using wynd::bench::ms_since;
using wynd::bench::median;

namespace fs = std::filesystem;
constexpr std::size_t kFiles = 50;
constexpr std::size_t kFileBytes = 4u * 1024u * 1024u;  // 200 MiB in all
constexpr const char* kVersion = "1.2.3";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void small_bundle(const fs::path& bundle) {
    write(bundle / "Contents/Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
          "<string>wynd-desktop</string></dict></plist>");
    write(bundle / "Contents/MacOS/wynd-desktop", "#!/bin/sh\n");
    fs::permissions(bundle / "Contents/MacOS/wynd-desktop", fs::perms(0755));
}

struct Fixture {
    fs::path dir;
    fs::path archive;
    std::string key;
    std::string signature;  // Base64 of the signature file, as the feed carries it

    Fixture() {
        char pattern[] = "/tmp/wynd-bench-replace-XXXXXX";
        dir = ::mkdtemp(pattern);
        const auto source = dir / "source" / "Wynd.app";
        small_bundle(source);
        std::mt19937_64 random(11);
        std::vector<std::uint64_t> block(kFileBytes / 8);
        fs::create_directories(source / "Contents/Resources");
        for (std::size_t i = 0; i < kFiles; ++i) {
            for (auto& word : block) word = random();
            std::ofstream out(source / "Contents/Resources" / ("part-" + std::to_string(i)), std::ios::binary);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kFileBytes));
        }
        archive = dir / "Wynd.app.tar.gz";
        if (run_tool({"tar", "-czf", archive.string(), "-C", (dir / "source").string(), "Wynd.app"}) != 0) std::abort();
        fs::remove_all(dir / "source");
        const auto pub = (dir / "key.pub").string();
        const auto sec = (dir / "key.sec").string();
        if (run_tool({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) std::abort();
        const std::string trusted = std::string("timestamp:1700000000\tfile:Wynd.app.tar.gz\tversion:") + kVersion;
        if (run_tool({"minisign", "-S", "-s", sec, "-m", archive.string(), "-x", (dir / "a.minisig").string(), "-t",
                 trusted}) != 0)
            std::abort();
        fs::remove(sec);
        key = wynd::base::base64_encode(slurp(pub));
        signature = wynd::base::base64_encode(slurp(dir / "a.minisig"));
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool replace_ours(const Fixture& f, std::string& error) {
    const auto bundle = f.dir / "apps" / "Wynd.app";
    fs::remove_all(bundle);
    small_bundle(bundle);
    const int fd = ::open(f.archive.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    wynd::updater::ReleaseRecord record;
    record.version = kVersion;
    record.signature = f.signature;
    const auto done = wynd::updater::replace_bundle(
        bundle, record, {static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(st.st_size)}, f.key);
    ::munmap(map, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    if (!done) error = done.error();
    return done.has_value();
}

bool replace_tools(const Fixture& f) {
    const auto out = f.dir / "tools";
    fs::remove_all(out);
    fs::create_directories(out);
    const auto pub = (f.dir / "key.pub").string();
    return run_tool({"minisign", "-V", "-q", "-p", pub, "-m", f.archive.string(), "-x", (f.dir / "a.minisig").string()}) == 0 &&
           run_tool({"tar", "-xzf", f.archive.string(), "-C", out.string()}) == 0 &&
           run_tool({"sync", "-f", out.string()}) == 0;
}

void BM_ReplaceBundle(benchmark::State& state) {
    auto& f = fixture();
    std::vector<double> ours_ms, tools_ms;
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours_now = (turn == 0) == ours_first;
            const auto began = std::chrono::steady_clock::now();
            if (ours_now) {
                std::string error;
                if (!replace_ours(f, error)) state.SkipWithError(error.c_str());
                ours_ms.push_back(ms_since(began));
            } else {
                if (!replace_tools(f)) state.SkipWithError("minisign, tar or sync failed");
                tools_ms.push_back(ms_since(began));
            }
        }
        ours_first = !ours_first;
    }
    const double ours = median(ours_ms);
    const double tools = median(tools_ms);
    state.counters["ours_ms"] = ours;
    state.counters["tools_ms"] = tools;
    state.counters["ratio"] = ours / tools;
    state.SetLabel(ours / tools <= 1.2 ? "target ratio <= 1.2 (met)" : "target ratio <= 1.2 (missed)");
}

BENCHMARK(BM_ReplaceBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
