#include "context/manifests.hpp"

#include <string_view>

#include "context/permissions.hpp"
#include "shell/invoke.hpp"

namespace wynd::context {
namespace {

// The shell's page operations by area, as the shell names them
// ("shell:<area>|<operation>"). Areas without operations pages may call keep
// an empty manifest, so the document always holds every area.
struct ShellArea {
    std::string_view key;
    std::vector<std::string_view> commands;
};

const std::vector<ShellArea>& shell_areas() {
    static const std::vector<ShellArea> areas = {
        {"shell:app", {shell::APP_HIDE_COMMAND}},
        {"shell:event", {shell::EVENT_LISTEN_COMMAND, shell::EVENT_UNLISTEN_COMMAND}},
        {"shell:image", {}},
        {"shell:menu", {}},
        {"shell:path", {}},
        {"shell:resources", {}},
        {"shell:tray", {}},
        {"shell:webview", {}},
        {"shell:window",
         {shell::WINDOW_START_DRAGGING_COMMAND, shell::WINDOW_IS_FULLSCREEN_COMMAND,
          shell::WINDOW_TOGGLE_MAXIMIZE_COMMAND}},
    };
    return areas;
}

// Plugins the application can register; none offers pages an operation.
constexpr std::string_view PLUGIN_KEYS[] = {"dialog", "global-shortcut", "updater"};

// "shell:window|start_dragging" -> "start-dragging"
std::string permission_stem(std::string_view command) {
    if (auto bar = command.find('|'); bar != std::string_view::npos) command.remove_prefix(bar + 1);
    std::string stem(command);
    for (char& c : stem) {
        if (c == '_') c = '-';
    }
    return stem;
}

void add(Manifest& manifest, Permission permission) {
    std::string key = permission.identifier;
    manifest.permissions.emplace(std::move(key), std::move(permission));
}

// Every operation of an area gets an allow and a deny permission; the
// area's default set lists the allow permissions.
Manifest area_manifest(const ShellArea& area) {
    Manifest manifest;
    PermissionSet defaults{"default", "", {}};
    for (std::string_view command : area.commands) {
        const std::string stem = permission_stem(command);
        add(manifest, Permission{"allow-" + stem, {}, {}, {{std::string(command)}, {}}, {}, {}});
        add(manifest, Permission{"deny-" + stem, {}, {}, {{}, {std::string(command)}}, {}, {}});
        defaults.permissions.push_back("allow-" + stem);
    }
    manifest.default_set = std::move(defaults);
    return manifest;
}

Manifest app_manifest() {
    Manifest manifest;
    for (const AppPermission* permission : app_permissions()) {
        Permission entry{std::string(permission->identifier), {}, {}, {}, {}, {}};
        for (std::string_view command : permission->allow) entry.commands.allow.emplace_back(command);
        add(manifest, std::move(entry));
    }
    return manifest;
}

}  // namespace

AccessControlDocument build_access_control_document() {
    AccessControlDocument document;
    Manifest core;
    core.default_set = PermissionSet{"default", "", {}};
    for (const ShellArea& area : shell_areas()) {
        core.default_set->permissions.push_back(std::string(area.key) + ":default");
        document.emplace(std::string(area.key), area_manifest(area));
    }
    document.emplace("shell", std::move(core));
    for (std::string_view plugin : PLUGIN_KEYS) document.emplace(std::string(plugin), Manifest{});
    document.emplace(std::string(APP_MANIFEST_KEY), app_manifest());
    return document;
}

}  // namespace wynd::context
