// The grant table: its shape (counts and the partition of keys between the
// grant groups) and the check of page calls over the edge cases that matter.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/access_check.hpp"
#include "context/grant_table.hpp"
#include "context/permissions.hpp"

namespace wynd::context {
namespace {

// Fixed pane origins, so the rows below do not depend on build settings.
const PaneOrigins TEST_PANE{"https://ud.zoded.test", "https://ud-([a-z0-9-]+)-preview.zoded.test"};

const GrantTable& table() {
    static const GrantTable built = [] {
        auto result = build_grant_table(TEST_PANE);
        EXPECT_TRUE(result.has_value()) << result.error();
        return std::move(*result);
    }();
    return built;
}

constexpr std::string_view OWN = "wynd-page://localhost/index.html";
constexpr std::string_view OWN_RECOVERY = "wynd-page://localhost/recovery.html";

struct Row {
    std::string command;
    std::string window;
    std::string url;
    bool allowed;
};

std::optional<std::string> run(const Row& row) {
    return check(table(), Caller{row.command, row.window, row.window, row.url, is_own_page(row.url)});
}

TEST(GrantCheck, EdgeCases) {
    const std::vector<Row> rows = {
        // The recovery window's commands belong to its own page only.
        {"quit_required_update", "window", std::string(OWN), false},
        {"quit_required_update", "update-recovery", std::string(OWN_RECOVERY), true},
        {"retry_required_update", "update-recovery", std::string(OWN_RECOVERY), true},
        {"open_update_installer", "main", "https://example.com/", false},
        {"read_update_state", "update-recovery", std::string(OWN_RECOVERY), true},
        {"runtime_connection", "update-recovery", std::string(OWN_RECOVERY), false},
        {"shell:event|listen", "update-recovery", std::string(OWN_RECOVERY), true},
        {"shell:window|start_dragging", "update-recovery", std::string(OWN_RECOVERY), false},
        {"read_update_state", "update-recovery", "https://example.com/", false},
        // Quitting: remote interface only.
        {"app_quit", "window", std::string(OWN), false},
        {"app_quit", "main", "https://any.example.org/some/path", true},
        {"app_quit", "main", std::string(OWN), false},
        // Loopback development servers, with and without ports.
        {"runtime_fetch", "main", "http://localhost:5173/chat?x=1#top", true},
        {"runtime_fetch", "main", "http://localhost/", true},
        {"runtime_fetch", "main", "http://127.0.0.1/", true},
        {"runtime_fetch", "main", "http://127.0.0.1:8080/x", true},
        {"runtime_fetch", "main", "http://[::1]/", true},
        {"runtime_fetch", "main", "http://[::1]:3000/app", true},
        {"runtime_fetch", "main", "https://example.com:8443/", false},
        {"runtime_fetch", "main", "https://example.com:443/", true},
        {"runtime_fetch", "main", "http://192.168.1.20:5173/", false},
        {"runtime_fetch", "main", "http://example.com/", false},
        {"runtime_fetch", "main", "http://localhost.example.com:5173/", false},
        {"runtime_fetch", "main", "ws://localhost:5173/", false},
        {"runtime_fetch", "main", "not a url", false},
        // The canvas pane: own pages, and the remote interface's own hosts.
        {"marlo_pane_focus", "main", "https://ud.zoded.test/board", true},
        {"marlo_pane_update", "main", "https://ud-feature-42-preview.zoded.test/", true},
        {"marlo_pane_focus", "main", "https://example.com/", false},
        {"marlo_pane_focus", "main", "https://ud.zoded.test:8443/", false},
        {"marlo_pane_focus", "main", "https://evil-ud-x-preview.zoded.test/", false},
        {"marlo_pane_focus", "main", "https://ud-x-preview.zoded.test.evil.com/", false},
        {"marlo_pane_focus", "main", "http://localhost:5173/", false},
        {"marlo_pane_focus", "window", std::string(OWN), true},
        {"marlo_pane_still", "main", "https://ud.zoded.test/", false},
        {"marlo_pane_still", "window", std::string(OWN), true},
        // Pane hosts also get every remote-interface command.
        {"app_read", "main", "https://ud.zoded.test/", true},
        // Remote pages outside `main` get nothing, listening included.
        {"shell:event|listen", "window", "https://example.com/", false},
        {"shell:event|listen", "overlay", "http://localhost:5173/", false},
        {"runtime_fetch", "window", "http://localhost:5173/", false},
        {"shell:event|listen", "main", "https://example.com/", true},
        {"shell:event|listen", "window", std::string(OWN), true},
        // Window label globs.
        {"runtime_fetch", "overlay-2", std::string(OWN), true},
        {"runtime_fetch", "main-", std::string(OWN), true},
        {"islands_start_drag", "main-2", std::string(OWN), true},
        {"runtime_fetch", "main-2", "https://example.com/", false},
        {"app_quit", "main-2", "https://example.com/", false},
        {"runtime_fetch", "settings", std::string(OWN), false},
        {"runtime_fetch", "Main", std::string(OWN), false},
        {"runtime_fetch", "", std::string(OWN), false},
        // Hiding the application: remote interface only.
        {"shell:app|hide", "window", std::string(OWN), false},
        {"shell:app|hide", "main", std::string(OWN), false},
        {"shell:app|hide", "main", "https://example.com/", true},
        {"shell:app|hide", "main", "http://localhost:1234/", true},
        {"shell:app|hide", "main", "http://[::1]:1/", true},
        {"shell:app|hide", "main", "http://127.0.0.1:9/", true},
        {"shell:window|is_fullscreen", "main", "https://example.com/", false},
        {"shell:window|internal_toggle_maximize", "overlay", std::string(OWN), true},
        // Look-alikes of the own-page scheme are remote pages.
        {"runtime_fetch", "window", "wynd-page://localhost.example.com/index.html", false},
        {"runtime_fetch", "window", "wynd-page://localhost:80/index.html", false},
        {"runtime_fetch", "window", "wynd-page://user@localhost/index.html", false},
        {"runtime_fetch", "window", "WYND-PAGE://localhost/index.html", false},
        {"runtime_fetch", "window", "wynd-page://localhost", true},
        // Unknown names, names in another case, shell operations nobody is granted.
        {"not_a_command", "window", std::string(OWN), false},
        {"Runtime_fetch", "window", std::string(OWN), false},
        {"runtime_fetch ", "window", std::string(OWN), false},
        {"", "window", std::string(OWN), false},
        {"shell:window|close", "window", std::string(OWN), false},
    };
    for (const Row& row : rows) {
        const auto refusal = run(row);
        EXPECT_EQ(!refusal.has_value(), row.allowed) << row.command << " from '" << row.window << "' at " << row.url;
        if (refusal) {
            EXPECT_EQ(*refusal, "Command " + row.command + " not allowed by ACL");
        }
    }
}

TEST(GrantTable, Counts) {
    const GrantTable& grants = table();
    EXPECT_EQ(grants.allowed.size(), 131u);
    EXPECT_EQ(grants.entry_count(), 299u);
    EXPECT_EQ(grants.window_pattern_count(), 747u);
    EXPECT_EQ(grants.url_pattern_count(), 180u);
    EXPECT_TRUE(grants.denied.empty());
    EXPECT_TRUE(grants.command_scopes.empty());
    EXPECT_TRUE(grants.app_commands_checked);
    std::map<std::pair<bool, std::size_t>, std::size_t> shapes;  // (local, window patterns) -> entries
    for (const auto& [key, entries] : grants.allowed) {
        EXPECT_FALSE(entries.empty()) << key;
        EXPECT_LE(entries.size(), 6u) << key;
        for (const GrantEntry& entry : entries) {
            ++shapes[{entry.context.local(), entry.windows.size()}];
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_FALSE(entry.scope.has_value());
        }
    }
    EXPECT_EQ((shapes[{true, 5}]), 112u);
    EXPECT_EQ((shapes[{true, 1}]), 7u);
    EXPECT_EQ((shapes[{false, 1}]), 180u);
    EXPECT_EQ(shapes.size(), 3u);
}

// Which group an entry comes from, read back from its shape.
std::string group_of(const GrantEntry& entry) {
    if (entry.context.local()) return entry.windows.size() == 5 ? "shell-pages" : "recovery-window";
    const std::string& url = entry.context.url->text();
    return url == TEST_PANE.production || url == TEST_PANE.preview ? "pane-hosts" : "remote-interface";
}

TEST(GrantTable, PartitionOfKeysBetweenGroups) {
    std::map<std::set<std::string>, std::set<std::string>> keys_by_groups;
    for (const auto& [key, entries] : table().allowed) {
        std::set<std::string> groups;
        for (const GrantEntry& entry : entries) groups.insert(group_of(entry));
        keys_by_groups[groups].insert(key);
    }
    const std::set<std::string> shell_and_remote = {
        "app_restart", "capture_apps", "capture_window", "check_update", "download_update", "experimental_ui",
        "islands_publish", "islands_read", "link_read", "menu_bar_read", "read_update_channel", "runtime_connection",
        "runtime_fetch", "runtime_fetch_abort", "screen_recording_disable", "screen_recording_open_settings",
        "screen_recording_read", "screen_recording_repair", "screen_recording_request", "select_update_channel",
        "skin_load", "skin_read", "skin_reset", "skin_theme"};
    const std::set<std::string> all_three = {"install_update", "read_update_state", "shell:event|listen",
                                             "shell:event|unlisten"};
    const std::set<std::string> shell_and_pane = {"marlo_pane_focus", "marlo_pane_update"};
    const std::set<std::string> remote_only = {
        "app_quit", "app_read", "capture_display", "capture_windows", "dock_read", "dock_reset_icon",
        "dock_set_badge", "dock_set_icon", "notification_dismiss", "notification_post", "notification_read",
        "notification_request", "pick_files", "window_read", "window_set_pinned", "shell:app|hide"};
    const std::set<std::string> recovery_only = {"open_update_installer", "quit_required_update",
                                                 "retry_required_update"};

    EXPECT_EQ(keys_by_groups.size(), 6u);
    EXPECT_EQ((keys_by_groups[{"shell-pages", "remote-interface"}]), shell_and_remote);
    EXPECT_EQ((keys_by_groups[{"shell-pages", "remote-interface", "recovery-window"}]), all_three);
    EXPECT_EQ((keys_by_groups[{"shell-pages", "pane-hosts"}]), shell_and_pane);
    EXPECT_EQ((keys_by_groups[{"remote-interface"}]), remote_only);
    EXPECT_EQ((keys_by_groups[{"recovery-window"}]), recovery_only);
    const auto& shell_only = keys_by_groups[{"shell-pages"}];
    EXPECT_EQ(shell_only.size(), 82u);
    for (const char* operation : {"shell:window|start_dragging", "shell:window|is_fullscreen",
                                  "shell:window|internal_toggle_maximize", "marlo_pane_still"}) {
        EXPECT_TRUE(shell_only.contains(operation)) << operation;
    }
    // Every remote-interface key has exactly the four origins, every pane key the two.
    for (const auto& [key, entries] : table().allowed) {
        std::size_t remote = 0, pane = 0;
        for (const GrantEntry& entry : entries) {
            remote += group_of(entry) == "remote-interface";
            pane += group_of(entry) == "pane-hosts";
        }
        EXPECT_TRUE(remote == 0 || remote == 4) << key;
        EXPECT_TRUE(pane == 0 || pane == 2) << key;
    }
}

TEST(GrantTable, ApplicationKeysAreTheUnionOfThePermissions) {
    std::set<std::string> union_of_permissions;
    for (const AppPermission* permission : app_permissions()) {
        for (std::string_view command : permission->allow) union_of_permissions.emplace(command);
    }
    std::set<std::string> app_keys;
    for (const auto& [key, entries] : table().allowed) {
        if (!key.starts_with("shell:")) app_keys.insert(key);
    }
    EXPECT_EQ(union_of_permissions.size(), 125u);
    EXPECT_EQ(app_keys, union_of_permissions);
}

TEST(GrantTable, BrokenPaneOriginIsABuildDefect) {
    auto result = build_grant_table({"https://ud.zoded.test/only/here", TEST_PANE.preview});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("https://ud.zoded.test/only/here"), std::string::npos) << result.error();
}

TEST(GrantCheck, BuiltInTableAndShellAdapterAgree) {
    // The shell's adapter reads the request's fields; the channel-collect
    // command is exempted by the shell before the check runs.
    auto access = make_access_check(std::make_shared<const GrantTable>(builtin_grant_table()));
    shell::InvokeRequest request;
    request.command = "app_quit";
    request.window_label = "main";
    request.url = "https://example.com/";
    EXPECT_FALSE(access(request).has_value());
    EXPECT_FALSE(check_call("app_quit", "main", "https://example.com/").has_value());
    request.window_label = "window";
    request.url = std::string(OWN);
    EXPECT_EQ(access(request), "Command app_quit not allowed by ACL");
    EXPECT_EQ(check_call("app_quit", "window", OWN), "Command app_quit not allowed by ACL");
    EXPECT_EQ(builtin_grant_table().allowed.size(), 131u);
}

}  // namespace
}  // namespace wynd::context
