// The ZIP writer of download_items against Info-ZIP (`zip -0 -q -r`) and
// libarchive (`bsdtar --format zip --options zip:compression=store`)
// storing the same folder in the same run: one 2 GiB file of random bytes
// (in the page cache) and 20,000 files of 4 KiB. Then the growth of the
// process's resident memory while the writer runs, and the writer on
// 65,535 sources that all have one name against 65,535 distinct names.
//
// Goals: wall time at most 1.1 times the faster tool's; resident growth at
// most 8 MiB beyond the entry list; one name for all sources at most 1.5
// times the time of distinct names.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exchange/files/zip_archive.hpp"
#include "base/process.hpp"
#include "support/resident.hpp"

namespace {

using namespace wynd;
namespace fs = std::filesystem;

constexpr std::uint64_t BIG = 2ull << 30;
constexpr int SMALL_FILES = 20'000;
constexpr int MANY = 65'535;

void write_bytes(const fs::path& path, const std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) throw std::runtime_error("cannot write " + path.string());
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Reads the file once so every run finds it in the page cache.
void warm(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> chunk(1 << 20);
    while (::read(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
}

struct Fixture {
    fs::path root;
    fs::path folder;  // "src": big.bin and small/
    fs::path downloads;
    std::vector<std::string> sources;
    std::vector<std::string> same_names;      // d0/index.js …
    std::vector<std::string> distinct_names;  // names/f0.js …

    Fixture() {
        root = fs::temp_directory_path() / ("wynd-bench-zip-" + std::to_string(::getpid()));
        folder = root / "src";
        downloads = root / "Downloads";
        fs::create_directories(folder / "small");
        fs::create_directories(downloads);
        std::mt19937_64 random(42);
        std::vector<char> chunk(64 << 20);
        {
            const int fd = ::open((folder / "big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            for (std::uint64_t written = 0; written < BIG; written += chunk.size()) {
                for (std::size_t i = 0; i < chunk.size(); i += 8) {
                    const std::uint64_t value = random();
                    std::memcpy(chunk.data() + i, &value, 8);
                }
                if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                    throw std::runtime_error("cannot write the big file");
            }
            ::close(fd);
        }
        warm(folder / "big.bin");
        sources.push_back((folder / "big.bin").string());
        std::vector<char> four(4096);
        for (int i = 0; i < SMALL_FILES; ++i) {
            for (auto& c : four) c = static_cast<char>(random());
            const fs::path file = folder / "small" / ("file" + std::to_string(i) + ".txt");
            write_bytes(file, four);
            sources.push_back(file.string());
        }
        const std::vector<char> empty;
        fs::create_directories(root / "names");
        for (int i = 0; i < MANY; ++i) {
            const fs::path dir = root / "same" / ("d" + std::to_string(i));
            fs::create_directories(dir);
            write_bytes(dir / "index.js", empty);
            same_names.push_back((dir / "index.js").string());
            const fs::path distinct = root / "names" / ("f" + std::to_string(i) + ".js");
            write_bytes(distinct, empty);
            distinct_names.push_back(distinct.string());
        }
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void clear_downloads() const {
        for (const auto& entry : fs::directory_iterator(downloads)) fs::remove(entry.path());
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

using wynd::bench::resident_bytes;

void run_tool(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
    base::SpawnOptions options;
    options.program = program;
    options.args = args;
    options.cwd = fixture().root;
    auto child = base::spawn(options);
    if (!child) return state.SkipWithError(child.error().c_str());
    auto status = child->wait();
    if (!status || !status->success()) state.SkipWithError((program + " failed").c_str());
}

void BM_WyndWriter(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        auto archive = files::place_download_zip(f.downloads.string(), f.sources, "bench");
        if (!archive) {
            state.SkipWithError(archive.error().c_str());
            break;
        }
        state.PauseTiming();
        f.clear_downloads();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (BIG + SMALL_FILES * 4096ull)));
}

void BM_InfoZip(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        run_tool(state, "zip", {"-0", "-q", "-r", (f.downloads / "bench.zip").string(), "src"});
        state.PauseTiming();
        f.clear_downloads();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (BIG + SMALL_FILES * 4096ull)));
}

void BM_Bsdtar(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        run_tool(state, "bsdtar",
                 {"--format", "zip", "--options", "zip:compression=store", "-cf", (f.downloads / "bench.zip").string(),
                  "src"});
        state.PauseTiming();
        f.clear_downloads();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (BIG + SMALL_FILES * 4096ull)));
}

// The entry list holds, per entry, its record and its name; the growth
// beyond it is the buffers, the name set and the allocator's slack.
void BM_WyndWriterMemory(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        const auto before = resident_bytes();
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> peak{before};
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak.load(), resident_bytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        auto archive = files::place_download_zip(f.downloads.string(), f.sources, "bench");
        done = true;
        sampler.join();
        if (!archive) state.SkipWithError(archive.error().c_str());
        // Name (about 14 bytes, in the string's own buffer) plus the record.
        const double entry_list = double(f.sources.size()) * (64 + 32);
        const double growth = double(peak.load() > before ? peak.load() - before : 0);
        state.counters["rss_growth_MiB"] = growth / (1 << 20);
        state.counters["beyond_entry_list_MiB"] = (growth - entry_list) / (1 << 20);
        f.clear_downloads();
    }
}

void BM_SameNames(benchmark::State& state) {
    const auto& f = fixture();
    const auto& sources = state.range(0) == 1 ? f.same_names : f.distinct_names;
    for (auto _ : state) {
        auto archive = files::place_download_zip(f.downloads.string(), sources, "names");
        if (!archive) {
            state.SkipWithError(archive.error().c_str());
            break;
        }
        state.PauseTiming();
        f.clear_downloads();
        state.ResumeTiming();
    }
}

// First, while the process has allocated nothing of its own yet.
BENCHMARK(BM_WyndWriterMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InfoZip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WyndWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// 1: every source is named index.js; 0: distinct names.
BENCHMARK(BM_SameNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
