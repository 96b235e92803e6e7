#pragma once
// Starts the runtime stand-in through the real runtime host (Host::launch):
// the bundle's wynd-node and host.mjs, a chosen scenario, its received lines
// recorded to a file, runtime.log in a temporary folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/patience.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"
#include "main/runtime/runtime_env.hpp"
#include "runtime/host.hpp"

namespace wynd::testing {

struct StandinRun {
    explicit StandinRun(std::string scenario = "", std::map<std::string, std::string> extra = {})
        : scenario_(std::move(scenario)), extra_(std::move(extra)) {}

    RuntimeCommand command() const {
        RuntimeFacts facts;
        facts.version = "0.1.8";
        facts.tools_dir = bundle_node().parent_path();
        facts.main_executable = bundle_executable();
        facts.release_channel = "stable";
        facts.bundle_id = "com.wynd.desktop";
        auto inherited = base::current_environment();
        inherited["WYND_STANDIN_RECORD"] = record().string();
        inherited["WYND_STANDIN_TREE_FILE"] = tree_file().string();
        inherited["WYND_STANDIN_ENV_FILE"] = env_file().string();
        if (!scenario_.empty()) inherited["WYND_STANDIN_SCENARIO"] = scenario_;
        for (const auto& [name, value] : extra_) inherited[name] = value;
        RuntimeCommand command;
        command.executable = bundle_node();
        command.arguments = {bundle_host_script().string()};
        command.environment = runtime_environment(std::move(inherited), facts);
        command.working_directory = dir.path();
        command.log = dir.path() / "data" / "runtime.log";
        return command;
    }

    Result<Host> launch(ReplyRoutes routes = {}) const { return Host::launch(command(), std::move(routes)); }

    // The lines the stand-in received, as recorded (without LF), once at
    // least `count` are there (or after `patience`).
    std::vector<std::string> received(std::size_t count) const {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            lines.clear();
            std::ifstream in(record());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    // The pids the tree scenarios wrote.
    std::vector<pid_t> tree() const {
        std::vector<pid_t> pids;
        std::ifstream in(tree_file());
        for (pid_t pid; in >> pid;) pids.push_back(pid);
        return pids;
    }

    std::filesystem::path record() const { return dir.path() / "received.log"; }
    std::filesystem::path tree_file() const { return dir.path() / "tree.txt"; }
    std::filesystem::path env_file() const { return dir.path() / "env.json"; }
    std::filesystem::path log() const { return dir.path() / "data" / "runtime.log"; }

    TempDir dir{"wynd-runtime"};

private:
    std::string scenario_;
    std::map<std::string, std::string> extra_;
};

// Whether `pid` exists and is not a zombie.
inline bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace wynd::testing
