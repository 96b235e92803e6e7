#pragma once
// The generated application context: the one record, fixed when the
// application is built, from which the shell builds the application — its
// configuration, the embedded pages, the package information and the
// access authority for page calls (permission manifests and grant table).
//
// Entry builds it once at start-up on a thread of its own (with an 8 MiB
// stack) and joins that thread before building the application.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "context/grant_table.hpp"
#include "context/manifests.hpp"
#include "context/page_url.hpp"
#include "shell/assets.hpp"
#include "shell/icon.hpp"

namespace wynd::context {

struct Identity {
    std::string product_name;     // "Wynd"
    std::string main_binary_name; // "wynd-desktop"
    std::string version;          // "0.1.8"
    std::string identifier;       // the bundle identifier (build setting)
};

struct AppSection {
    // The shell opens no window by itself; the application creates them all.
    std::vector<nlohmann::ordered_json> windows;
    bool macos_private_api = true;  // transparent web views, page full screen
    bool with_global_api = true;    // the shell injects its page interface
    std::string production_policy;
    std::string development_policy;
    bool freeze_prototype = false;
    bool skip_script_hashes = false;  // off: served pages get their hashes
    bool asset_protocol = false;      // no local-file protocol, no paths
    std::vector<std::string> capabilities;  // none: all grants come from the table
};

struct BuildSection {
    std::string dev_url_text;  // "http://127.0.0.1:1423/"
    PageUrl dev_url;           // parsed when the context is built
    std::string frontend_dist; // "../dist"
};

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build_metadata;
};

struct PackageInfo {
    std::string name;          // "Wynd"
    Version version;           // 0.1.8
    std::string authors;       // empty
    std::string description;   // empty
    std::string package_name;  // "wynd-desktop"
};

struct Config {
    Identity identity;
    AppSection app;
    BuildSection build;
    std::vector<std::string> bundle_icons;
    // Plugin name -> settings; exactly one entry, `updater`.
    std::map<std::string, nlohmann::ordered_json> plugins;
};

// The shell's authority for page calls.
struct Authority {
    AccessControlDocument manifests;
    std::shared_ptr<const GrantTable> grants;
};

enum class PagePattern { plain };  // pages talk to the invoke bridge directly

struct Context {
    Config config;
    // The embedded pages; replaced at most once, before the application is
    // built (the Board text provider wraps it).
    std::shared_ptr<shell::AssetLookup> assets;
    // The application icon, 1024 x 1024 RGBA, lent from the executable's
    // read-only data (context/window_icon.hpp).
    shell::Icon default_window_icon;
    PackageInfo package;
    PagePattern pattern = PagePattern::plain;
    Authority authority;
};

// Parses "major.minor.patch[-pre][+build]".
Result<Version> parse_version(std::string_view text);

// Builds the context around `assets`. Every literal it parses is valid by
// construction; a failure is a build defect, reported as one sentence so
// that entry can print it and exit with status 101.
Result<Context> build(std::shared_ptr<shell::AssetLookup> assets);

}  // namespace wynd::context
