#include "dispatch/command_table.hpp"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

namespace wynd::dispatch {
namespace {

// Names, grouped by serving subsystem. 48 run on the main thread, 77 as tasks.
constexpr Command kCommands[] = {
    // Application core
    {"complete_identity_migration", Thread::async},
    {"developer_menu", Thread::main},
    {"quit_required_update", Thread::main},
    // Runtime host and bridge
    {"runtime_connection", Thread::async},
    {"runtime_fetch", Thread::async},
    {"runtime_fetch_abort", Thread::main},
    {"store_head", Thread::main},
    {"store_read", Thread::main},
    {"store_append", Thread::main},
    {"store_checkpoint", Thread::main},
    // Main window
    {"acknowledgements_shown", Thread::main},
    {"read_acknowledgements", Thread::async},
    {"appearance_read", Thread::main},
    {"appearance_set", Thread::main},
    {"window_report_display_failure", Thread::main},
    {"window_traffic_lights", Thread::async},
    {"window_set_traffic_lights_dimmed", Thread::main},
    {"window_presence_followed", Thread::main},
    {"window_presence", Thread::async},
    {"window_display", Thread::async},
    {"window_set_open", Thread::main},
    {"window_set_pinned", Thread::main},
    {"window_read", Thread::main},
    {"menu_bar_read", Thread::main},
    {"menu_quit", Thread::main},
    {"menu_edit_steps", Thread::main},
    {"menu_edit_owner", Thread::main},
    {"menu_render", Thread::main},
    {"dock_set_badge", Thread::main},
    {"dock_reset_icon", Thread::main},
    {"dock_set_icon", Thread::main},
    {"dock_read", Thread::main},
    {"link_read", Thread::main},
    {"skin_theme", Thread::main},
    {"experimental_ui", Thread::main},
    {"skin_reset", Thread::main},
    {"skin_load", Thread::main},
    {"skin_read", Thread::main},
    // Overlay frames and islands
    {"islands_read", Thread::async},
    {"islands_publish", Thread::async},
    {"islands_start_drag", Thread::async},
    {"islands_cancel_drag", Thread::async},
    {"islands_follow_pointer", Thread::main},
    {"render_frame_identity", Thread::main},
    {"focus_render_frame", Thread::main},
    {"render_frame_move", Thread::main},
    {"display_facts", Thread::async},
    // Runtime capabilities
    {"screen_recording_read", Thread::async},
    {"screen_recording_request", Thread::async},
    {"screen_recording_disable", Thread::async},
    {"screen_recording_open_settings", Thread::async},
    {"screen_recording_repair", Thread::async},
    {"automation_read", Thread::async},
    {"automation_request", Thread::async},
    {"automation_open_settings", Thread::async},
    {"accessibility_read", Thread::async},
    {"accessibility_request", Thread::async},
    {"accessibility_open_settings", Thread::async},
    {"accessibility_settings_bounds", Thread::async},
    {"accessibility_drag_app", Thread::async},
    {"folder_access_read", Thread::async},
    {"folder_access_request", Thread::async},
    {"folder_access_open_settings", Thread::async},
    {"notification_permission_read", Thread::async},
    {"notification_permission_request", Thread::async},
    {"notification_permission_open_settings", Thread::async},
    {"notification_post", Thread::async},
    {"notification_read", Thread::async},
    {"notification_request", Thread::async},
    {"start_dictation", Thread::async},
    {"notification_dismiss", Thread::main},
    {"app_restart", Thread::main},
    {"update_install", Thread::main},
    {"update_install_cancel", Thread::main},
    // Files and content exchange
    {"open_item", Thread::async},
    {"open_item_with", Thread::async},
    {"default_app", Thread::async},
    {"file_apps", Thread::async},
    {"reveal_item", Thread::async},
    {"reveal_path", Thread::async},
    {"reveal_folder", Thread::async},
    {"copy_item", Thread::async},
    {"copy_items", Thread::async},
    {"copy_text", Thread::async},
    {"download_item", Thread::async},
    {"download_items", Thread::async},
    {"quick_look_open", Thread::async},
    {"quick_look_update", Thread::async},
    {"quick_look_close", Thread::async},
    {"pick_files", Thread::async},
    {"pick_attachments", Thread::async},
    {"pick_folder", Thread::async},
    {"attach_native", Thread::async},
    {"read_transfer", Thread::async},
    {"write_transfer", Thread::async},
    {"clipboard_attachments", Thread::async},
    {"start_drag", Thread::async},
    {"annotation_check", Thread::async},
    {"annotation_capture", Thread::async},
    {"annotation_save", Thread::async},
    {"save_export_path", Thread::async},
    {"show_error", Thread::async},
    // Canvas pane
    {"marlo_pane_update", Thread::main},
    {"marlo_pane_focus", Thread::async},
    {"marlo_pane_still", Thread::async},
    // Desktop observation and capture
    {"network_read", Thread::main},
    {"open_url", Thread::async},
    {"capture_wynd", Thread::async},
    {"capture_window", Thread::async},
    {"capture_apps", Thread::async},
    {"capture_windows", Thread::async},
    {"capture_display", Thread::async},
    {"app_read", Thread::main},
    {"app_quit", Thread::async},
    {"set_frame_stacking", Thread::main},
    {"lower_render_frames", Thread::main},
    // Updater
    {"read_update_channel", Thread::main},
    {"select_update_channel", Thread::main},
    {"check_update", Thread::async},
    {"download_update", Thread::async},
    {"install_update", Thread::async},
    {"read_install_location", Thread::main},
    // Update enforcement
    {"read_update_state", Thread::main},
    {"retry_required_update", Thread::async},
    {"open_update_installer", Thread::async},
};

constexpr std::size_t kCount = std::size(kCommands);
static_assert(kCount == 125);

struct Index {
    std::unordered_map<std::string_view, std::size_t> by_name;
    Index() {
        for (std::size_t i = 0; i < kCount; ++i) by_name.emplace(kCommands[i].name, i);
    }
};

const Index& index() {
    static const Index instance;
    return instance;
}

std::array<std::unique_ptr<Handler>, kCount>& slots() {
    static std::array<std::unique_ptr<Handler>, kCount> instance;
    return instance;
}

std::size_t position(const Command& command) { return static_cast<std::size_t>(&command - kCommands); }

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
    if (name.size() < MIN_NAME || name.size() > MAX_NAME) return nullptr;
    const auto& map = index().by_name;
    auto it = map.find(name);
    return it == map.end() ? nullptr : &kCommands[it->second];
}

const Handler* handler_of(const Command& command) { return slots()[position(command)].get(); }

Status register_body(std::string_view name, Handler handler) {
    const Command* command = find_command(name);
    if (command == nullptr) return base::fail("There is no command named " + std::string(name) + " to wire.");
    if (!handler) return base::fail("The command " + std::string(name) + " was given no handler.");
    auto& slot = slots()[position(*command)];
    if (slot) return base::fail("The command " + std::string(name) + " is already wired.");
    slot = std::make_unique<Handler>(std::move(handler));
    return base::ok();
}

void unregister_body(std::string_view name) {
    if (const Command* command = find_command(name)) slots()[position(*command)].reset();
}

std::vector<std::string_view> unwired_commands() {
    std::vector<std::string_view> names;
    for (const auto& command : kCommands)
        if (!slots()[position(command)]) names.push_back(command.name);
    return names;
}

}  // namespace wynd::dispatch
