#pragma once
// The access-control document of the invoke bridge: permission manifests by
// key. The application's manifest (`__app-acl__`) declares the four command
// permissions; beside it stand the shell's manifests for its core areas and
// its plugins. The shell's check of page calls uses the grant table; this
// document is what the grants are drawn from, handed to the shell's access
// authority and not read afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd::context {

struct PermissionCommands {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionScope {
    std::optional<std::vector<nlohmann::ordered_json>> allow;
    std::optional<std::vector<nlohmann::ordered_json>> deny;
};

struct Permission {
    std::string identifier;
    std::optional<std::uint64_t> version;  // nonzero when present
    std::optional<std::string> description;
    PermissionCommands commands;
    PermissionScope scope;
    std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // identifiers in the same manifest
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::ordered_json> global_scope_schema;
};

using AccessControlDocument = std::map<std::string, Manifest>;

// The key under which the application's own manifest stands.
inline constexpr std::string_view APP_MANIFEST_KEY = "__app-acl__";

// Builds the document. It takes no input and cannot fail.
AccessControlDocument build_access_control_document();

}  // namespace wynd::context
