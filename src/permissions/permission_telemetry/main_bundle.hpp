#pragma once
// The application's main bundle: the `.app` folder holding the running
// executable, and its identifier from its Info.plist. Read once, on first
// use, from any thread.

#include <optional>
#include <string>

namespace wynd::permission_telemetry {

struct MainBundle {
    std::optional<std::string> path;        // the `.app` folder; none outside a bundle
    std::optional<std::string> identifier;  // its CFBundleIdentifier
};

MainBundle main_bundle();

// The running executable's path (invalid UTF-8 replaced); none when it
// cannot be read.
std::optional<std::string> executable_path();

// Replaces what `main_bundle` answers from now on; nullopt reads the real
// bundle again. For tests, which run outside any bundle.
void set_main_bundle(std::optional<MainBundle> bundle);

}  // namespace wynd::permission_telemetry
