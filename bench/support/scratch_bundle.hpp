#pragma once
// A scratch copy of the build's bundle for whole-process benchmarks: the
// build's wynd-desktop hard-linked (or copied) beside links to the build's
// runtime, resources and modules, with home and XDG folders of its own, so a
// run never touches the user's folders. Removed with everything in it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "base/process.hpp"

namespace wynd::bench {

namespace fs = std::filesystem;

struct ScratchBundle {
    fs::path root;
    fs::path bundle;

    ScratchBundle() {
        std::string pattern = (fs::temp_directory_path() / "wynd-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        bundle = root / "Wynd.app";
        fs::create_directories(bundle / "Contents/MacOS");
        const fs::path real = WYND_BUNDLE_DIR;
        const fs::path desktop = real / "Contents/MacOS/wynd-desktop";
        std::error_code error;
        fs::create_hard_link(desktop, bundle / "Contents/MacOS/wynd-desktop", error);
        if (error) fs::copy_file(desktop, bundle / "Contents/MacOS/wynd-desktop");
        if (fs::exists(real / "Contents/PlugIns"))
            fs::create_directory_symlink(real / "Contents/PlugIns", bundle / "Contents/PlugIns");
        fs::create_symlink(real / "Contents/MacOS/wynd-node", bundle / "Contents/MacOS/wynd-node");
        fs::create_directory_symlink(real / "Contents/Resources", bundle / "Contents/Resources");
        fs::copy_file(real / "Contents/Info.plist", bundle / "Contents/Info.plist");
        for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directories(root / sub);
    }
    ~ScratchBundle() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ScratchBundle(const ScratchBundle&) = delete;
    ScratchBundle& operator=(const ScratchBundle&) = delete;

    fs::path desktop() const { return bundle / "Contents/MacOS/wynd-desktop"; }

    // The current environment with HOME and the XDG folders under `base`
    // (created when missing).
    static base::Environment with_folders(const fs::path& base) {
        auto env = base::current_environment();
        for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directories(base / sub);
        env["HOME"] = (base / "home").string();
        env["XDG_CONFIG_HOME"] = (base / "config").string();
        env["XDG_DATA_HOME"] = (base / "data").string();
        env["XDG_CACHE_HOME"] = (base / "cache").string();
        return env;
    }
};

// One line read byte by byte (without its LF); what there was at end of file.
inline std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// The stand-in runtime alone: milliseconds from exec to its ready line; -1
// when it could not be started. `env`: its environment (nullopt: this
// process's).
inline double standin_ready_ms(const ScratchBundle& scratch, std::optional<base::Environment> env = std::nullopt) {
    base::SpawnOptions options;
    options.env = std::move(env);
    options.program = scratch.bundle / "Contents/MacOS/wynd-node";
    options.args = {(scratch.bundle / "Contents/Resources/runtime/host.mjs").string()};
    options.stdin_mode = base::Stdio::pipe;
    options.stdout_mode = base::Stdio::pipe;
    const auto began = std::chrono::steady_clock::now();
    auto child = base::spawn(options);
    if (!child) return -1;
    (void)read_line(child->stdout_pipe.get());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    child->stdin_pipe.reset();
    (void)child->wait();
    return ms;
}

}  // namespace wynd::bench
