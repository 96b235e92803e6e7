// Release signature check over a 200 MiB archive mapped from disk, prehashed
// ("ED") and legacy ("Ed"), against `minisign -V -q` on the same files in the
// same run (target: at most 1.1 times the tool's time). The key pair is made
// with `minisign -G -W` in a temporary folder and removed afterwards.
#include <benchmark/benchmark.h>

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
#include "signing/minisign_signature.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t ARCHIVE_BYTES = 200u * 1024u * 1024u;
constexpr const char* VERSION = "1.2.3";

int run(std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        (void)std::freopen("/dev/null", "w", stdout);
        (void)std::freopen("/dev/null", "r", stdin);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
        if (run({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) std::abort();
        const std::string trusted = std::string("timestamp:1700000000\tfile:Wynd.app.tar.gz\tversion:") + VERSION;
        if (run({"minisign", "-S", "-s", sec, "-m", archive.string(), "-x", (dir / "ED.minisig").string(), "-t",
                 trusted}) != 0 ||
            run({"minisign", "-S", "-l", "-s", sec, "-m", archive.string(), "-x", (dir / "Ed.minisig").string(), "-t",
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

// Maps the archive afresh for each check, as the staged archive is.
void ours(benchmark::State& state, bool legacy) {
    auto& f = fixture();
    for (auto _ : state) {
        const int fd = ::open(f.archive.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::madvise(map, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
        const auto result = wynd::signing::verify_release(
            {static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(st.st_size)},
            legacy ? f.legacy : f.prehashed, f.key, VERSION);
        ::munmap(map, static_cast<std::size_t>(st.st_size));
        ::close(fd);
        if (!result) state.SkipWithError(result.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ARCHIVE_BYTES));
}

void tool(benchmark::State& state, bool legacy) {
    auto& f = fixture();
    const auto pub = (f.dir / "key.pub").string();
    const auto signature = (f.dir / (legacy ? "Ed.minisig" : "ED.minisig")).string();
    for (auto _ : state) {
        if (run({"minisign", "-V", "-q", "-p", pub, "-m", f.archive.string(), "-x", signature}) != 0)
            state.SkipWithError("minisign -V failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ARCHIVE_BYTES));
}

void BM_VerifyRelease_ED(benchmark::State& state) { ours(state, false); }
void BM_MinisignTool_ED(benchmark::State& state) { tool(state, false); }
void BM_VerifyRelease_Ed(benchmark::State& state) { ours(state, true); }
void BM_MinisignTool_Ed(benchmark::State& state) { tool(state, true); }

BENCHMARK(BM_MinisignTool_ED)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyRelease_ED)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MinisignTool_Ed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyRelease_Ed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
