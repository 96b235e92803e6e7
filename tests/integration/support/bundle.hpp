#pragma once
// Paths inside the build's Wynd.app and a starter for the runtime stand-in
// the way the desktop starts it: the bundle's wynd-node running
// Contents/Resources/runtime/host.mjs.

#include <filesystem>
#include <string>

#include "common/child_process.hpp"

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

}  // namespace wynd::testing
