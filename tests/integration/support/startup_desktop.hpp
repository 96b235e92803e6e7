#pragma once
// One desktop process for the start-up tests: this test program hard-linked
// into a bundle of its own beside the build's runtime (wynd-node and
// Resources), started with WYND_STARTUP_ENTRY=1 so it runs the process entry
// exactly as wynd-desktop does, headless, with its own home, XDG folders and
// control socket. Its standard error (the boot phases) goes to a file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/boot_phases.hpp"
#include "common/child_process.hpp"
#include "common/line_socket.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {

inline std::string slurp(const std::filesystem::path& path) { return read_file(path); }

// A bundle at `dir/Wynd.app` whose executable is this test program.
inline std::filesystem::path make_entry_bundle(const std::filesystem::path& dir) {
    const auto bundle = dir / "Wynd.app";
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::create_hard_link(self, bundle / "Contents/MacOS/wynd-desktop", error);
    if (error) std::filesystem::copy_file(self, bundle / "Contents/MacOS/wynd-desktop");
    std::filesystem::create_symlink(bundle_node(), bundle / "Contents/MacOS/wynd-node");
    std::filesystem::create_directory_symlink(bundle_dir() / "Contents/Resources", bundle / "Contents/Resources");
    std::filesystem::copy_file(bundle_dir() / "Contents/Info.plist", bundle / "Contents/Info.plist");
    return bundle;
}

class StartupDesktop {
public:
    // `root` holds the shared home and bundle; `name` keeps this process's
    // socket and log apart from another one's.
    StartupDesktop(const std::filesystem::path& root, const std::filesystem::path& bundle, std::string name,
                   std::vector<std::pair<std::string, std::string>> extra = {},
                   std::vector<std::string> args = {})
        : root_(root), name_(std::move(name)) {
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) {
            std::filesystem::create_directories(root_ / sub);
        }
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        Environment env = Environment::current();
        env.set("WYND_STARTUP_ENTRY", "1")
            .set("WYND_PLATFORM", "headless")
            .set("WYND_HEADLESS_CONTROL", socket_path())
            .set("HOME", (root_ / "home").string())
            .set("XDG_CONFIG_HOME", (root_ / "config").string())
            .set("XDG_DATA_HOME", (root_ / "data").string())
            .set("XDG_CACHE_HOME", (root_ / "cache").string())
            .set("XDG_STATE_HOME", (root_ / "state").string())
            .set("XDG_RUNTIME_DIR", (root_ / "runtime").string())
            .set("WYND_STANDIN_RECORD", record_path().string())
            .unset("WYND_DATA_ROOT")
            .unset("WYND_STANDIN_SCENARIO")
            .unset("DISPLAY")
            .unset("WAYLAND_DISPLAY");
        for (const auto& [key, value] : extra) env.set(key, value);
        ChildProcess::Options options;
        options.argv = {(bundle / "Contents/MacOS/wynd-desktop").string()};
        for (const auto& arg : args) options.argv.push_back(arg);
        options.env = std::move(env);
        options.cwd = root_ / "home";
        options.stderr_file = log_path();
        process_.emplace(std::move(options));
    }

    bool connect() { return control_.connect(socket_path(), std::chrono::seconds(30)); }

    std::string socket_path() const { return (root_ / (name_ + ".sock")).string(); }
    std::filesystem::path log_path() const { return root_ / (name_ + ".log"); }
    std::filesystem::path record_path() const { return root_ / (name_ + ".record"); }
    std::string log() const { return slurp(log_path()); }
    std::string record() const { return slurp(record_path()); }
    ChildProcess& process() { return *process_; }

    nlohmann::ordered_json ask(const nlohmann::ordered_json& request) {
        auto line = control_.exchange(request.dump(), std::chrono::seconds(20));
        if (!line) {
            ADD_FAILURE() << "no answer to " << request.dump() << "; log:\n" << log();
            return nlohmann::ordered_json();
        }
        return nlohmann::ordered_json::parse(*line, nullptr, false);
    }

    // Sends a request without waiting for its answer (for requests that end
    // the process before it answers).
    bool send(const nlohmann::ordered_json& request) { return control_.send_line(request.dump()); }

    nlohmann::ordered_json invoke(const std::string& window, const std::string& command,
                          nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
        return ask({{"op", "invoke"},
                    {"window", window},
                    {"url", "wynd-page://localhost/" + std::string(window == "overlay" ? "overlay" : "window") + ".html"},
                    {"command", command},
                    {"args", std::move(args)}});
    }

    // Waits until the log holds `text` (true) or `timeout` passes.
    bool log_has(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The alert on screen once there is one (null after `timeout`).
    nlohmann::ordered_json alert(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto answer = ask({{"op", "alerts"}});
            if (answer.contains("ok") && !answer["ok"].is_null()) return answer["ok"];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return nullptr;
    }

    // The boot phases in the order logged.
    std::vector<std::string> phases() const {
        return boot_phases(log());
    }

private:
    std::filesystem::path root_;
    std::string name_;
    std::optional<ChildProcess> process_;
    LineSocket control_;
};

}  // namespace wynd::testing
