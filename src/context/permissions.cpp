#include "context/permissions.hpp"

#include <array>

namespace wynd::context {
namespace {

constexpr std::string_view SHELL_BRIDGES[] = {
    "marlo_pane_update", "marlo_pane_focus", "marlo_pane_still", "capture_wynd", "capture_apps",
    "capture_window", "annotation_check", "annotation_capture", "annotation_save", "link_read",
    "pick_attachments", "clipboard_attachments", "read_transfer", "attach_native", "pick_folder",
    "save_export_path", "show_error", "open_url", "start_dictation", "set_frame_stacking",
    "lower_render_frames", "reveal_folder", "reveal_item", "reveal_path", "read_install_location",
    "read_acknowledgements", "acknowledgements_shown", "download_item", "download_items", "copy_item",
    "copy_items", "write_transfer", "start_drag", "copy_text", "open_item",
    "default_app", "file_apps", "open_item_with", "quick_look_open", "quick_look_update",
    "quick_look_close", "menu_render", "menu_edit_owner", "menu_edit_steps", "menu_quit",
    "menu_bar_read", "skin_read", "skin_load", "skin_reset", "experimental_ui",
    "skin_theme", "runtime_connection", "read_update_state", "runtime_fetch", "runtime_fetch_abort",
    "store_read", "store_append", "store_checkpoint", "store_head", "islands_read",
    "islands_publish", "islands_start_drag", "islands_cancel_drag", "islands_follow_pointer",
    "render_frame_identity", "focus_render_frame", "render_frame_move", "display_facts", "window_set_open",
    "window_display", "window_presence", "window_presence_followed", "window_set_traffic_lights_dimmed",
    "window_traffic_lights", "window_report_display_failure", "appearance_set", "appearance_read",
    "network_read", "screen_recording_read", "screen_recording_request", "screen_recording_disable",
    "screen_recording_open_settings", "screen_recording_repair", "automation_read", "automation_request",
    "automation_open_settings", "notification_permission_read", "notification_permission_request",
    "notification_permission_open_settings", "folder_access_read", "folder_access_request",
    "folder_access_open_settings", "accessibility_read", "accessibility_request", "accessibility_open_settings",
    "accessibility_drag_app", "accessibility_settings_bounds", "app_restart", "update_install",
    "update_install_cancel", "developer_menu", "complete_identity_migration", "read_update_channel",
    "select_update_channel", "check_update", "download_update", "install_update",
};

constexpr std::string_view EXPERIMENTAL_BRIDGES[] = {
    "runtime_connection", "read_update_state", "runtime_fetch", "runtime_fetch_abort", "skin_read",
    "skin_load", "skin_reset", "experimental_ui", "skin_theme", "islands_publish",
    "islands_read", "window_read", "window_set_pinned", "pick_files", "app_read",
    "app_quit", "capture_display", "capture_windows", "capture_apps", "capture_window",
    "dock_read", "dock_set_icon", "dock_reset_icon", "dock_set_badge", "screen_recording_read",
    "screen_recording_request", "screen_recording_disable", "screen_recording_open_settings",
    "screen_recording_repair", "app_restart", "read_update_channel", "select_update_channel", "check_update",
    "download_update", "install_update", "link_read", "menu_bar_read", "notification_read",
    "notification_request", "notification_post", "notification_dismiss",
};

constexpr std::string_view UPDATE_RECOVERY[] = {
    "read_update_state", "retry_required_update", "quit_required_update", "install_update", "open_update_installer",
};

constexpr std::string_view ALPHA_MARLO_PANE[] = {"marlo_pane_update", "marlo_pane_focus"};

static_assert(std::size(SHELL_BRIDGES) == 107);
static_assert(std::size(EXPERIMENTAL_BRIDGES) == 41);
static_assert(std::size(UPDATE_RECOVERY) == 5);

}  // namespace

const AppPermission ALLOW_SHELL_BRIDGES{"allow-shell-bridges", SHELL_BRIDGES};
const AppPermission ALLOW_EXPERIMENTAL_BRIDGES{"allow-experimental-bridges", EXPERIMENTAL_BRIDGES};
const AppPermission ALLOW_UPDATE_RECOVERY{"allow-update-recovery", UPDATE_RECOVERY};
const AppPermission ALLOW_ALPHA_MARLO_PANE{"allow-alpha-marlo-pane", ALPHA_MARLO_PANE};

std::span<const AppPermission* const> app_permissions() {
    static constexpr std::array<const AppPermission*, 4> all = {
        &ALLOW_SHELL_BRIDGES, &ALLOW_EXPERIMENTAL_BRIDGES, &ALLOW_UPDATE_RECOVERY, &ALLOW_ALPHA_MARLO_PANE};
    return all;
}

}  // namespace wynd::context
