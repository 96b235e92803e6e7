#pragma once
// Paths inside the build's Wynd.app and a starter for the runtime stand-in
// the way the desktop starts it: the bundle's wynd-node running
// Contents/Resources/runtime/host.mjs.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/child_process.hpp"
#include "common/files.hpp"

namespace wynd::testing {

inline std::filesystem::path bundle_dir() { return WYND_BUNDLE_DIR; }
inline std::filesystem::path bundle_executable() { return bundle_dir() / "Contents/MacOS/wynd-desktop"; }
inline std::filesystem::path bundle_node() { return bundle_dir() / "Contents/MacOS/wynd-node"; }
inline std::filesystem::path bundle_host_script() {
    return bundle_dir() / "Contents/Resources/runtime/host.mjs";
}

// Options that start the stand-in from the bundle with `env`.
inline ChildProcess::Options standin_options(Environment env = Environment::current()) {
    ChildProcess::Options options;
    options.argv = {bundle_node().string(), bundle_host_script().string()};
    options.env = std::move(env);
    return options;
}

// The current environment with HOME and the XDG folders (the runtime folder
// private, as the desktop expects) made under `root`, so a whole desktop
// process runs on folders of its own.
inline Environment isolated_environment(const std::filesystem::path& root) {
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
        std::filesystem::create_directories(root / sub);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    Environment env = Environment::current();
    env.set("HOME", (root / "home").string())
        .set("XDG_CONFIG_HOME", (root / "config").string())
        .set("XDG_DATA_HOME", (root / "data").string())
        .set("XDG_CACHE_HOME", (root / "cache").string())
        .set("XDG_STATE_HOME", (root / "state").string())
        .set("XDG_RUNTIME_DIR", (root / "runtime").string());
    return env;
}

// Options that start the bundle's wynd-desktop with `env`, in `root`/home,
// standard error to `log`.
inline ChildProcess::Options desktop_options(const std::filesystem::path& root, Environment env,
                                             const std::filesystem::path& log) {
    ChildProcess::Options options;
    options.argv = {bundle_executable().string()};
    options.env = std::move(env);
    options.cwd = root / "home";
    options.stderr_file = log;
    return options;
}

}  // namespace wynd::testing
