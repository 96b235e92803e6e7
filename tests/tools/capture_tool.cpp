// A stand-in for the screen capture tool in tests. Its last argument is the
// output path "<root>/<run folder>/capture.png". It appends one JSON line
// {"argv":[argv[1..]],"pid":…,"pgid":…} to "<root>/capture-log.jsonl", then
// runs the steps of "<root>/capture-scenario.json" in order and exits 0
// (without a scenario file it exits 1 and writes nothing). The log is
// written under the run's file-size limit too: keep limits above its length.
//   {"copy":"<file>"}    writes the file's bytes to the output
//   {"write":<n>}        appends n bytes to the output
//   {"flood":true}       appends to the output forever (a failed write is
//                        retried after 1 ms, so only the file-size signal
//                        ends it)
//   {"child":true}       starts a child, in the same group, that appends to
//                        "<output>.child" forever
//   {"mark":"<file>"}    creates the file (the test learns the tool runs)
//   {"wait":"<file>"}    waits until the file exists (the test's go-ahead)
//   {"sleep_ms":<n>}     sleeps
//   {"exit":<n>}         exits with status n at once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

void append_forever(const std::string& path) {
    const std::string chunk(65536, 'f');
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            for (;;) {
                if (::write(fd, chunk.data(), chunk.size()) < 0) break;
            }
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool append(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += std::size_t(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string output = argv[argc - 1];
    const fs::path root = fs::path(output).parent_path().parent_path();
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    {
        std::ofstream log(root / "capture-log.jsonl", std::ios::app);
        log << nlohmann::json{{"argv", args}, {"pid", ::getpid()}, {"pgid", ::getpgrp()}}.dump() << "\n";
    }
    std::ifstream file(root / "capture-scenario.json");
    if (!file) return 1;
    const auto scenario = nlohmann::json::parse(file);
    for (const auto& step : scenario.at("steps")) {
        if (step.contains("copy")) {
            std::ifstream in(step["copy"].get<std::string>(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (!append(output, bytes.str())) return 3;
        } else if (step.contains("write")) {
            if (!append(output, std::string(step["write"].get<std::size_t>(), 'w'))) return 3;
        } else if (step.contains("flood")) {
            append_forever(output);
        } else if (step.contains("child")) {
            if (::fork() == 0) append_forever(output + ".child");
        } else if (step.contains("mark")) {
            std::ofstream(step["mark"].get<std::string>()) << "";
        } else if (step.contains("wait")) {
            const fs::path go = step["wait"].get<std::string>();
            while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (step.contains("sleep_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        } else if (step.contains("exit")) {
            return step["exit"].get<int>();
        }
    }
    return 0;
}
