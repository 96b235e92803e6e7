#pragma once
// Window drag-and-drop events turned into the pages' drop events: an own
// page gets `wynd://transfer-drop` (what is dragged and where) and the older
// `wynd://file-drop` (with attachment references on a drop); the active
// remote interface's page gets the older event with the dropped paths.

#include <string>

#include <nlohmann/json.hpp>

#include "shell/events.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::attachments {

inline constexpr std::string_view TRANSFER_DROP_EVENT = "wynd://transfer-drop";
inline constexpr std::string_view FILE_DROP_EVENT = "wynd://file-drop";

// Main thread: the events of one drag step on the window `label`.
void forward_file_drop(const shell::AppHandle& app, const std::string& label, const shell::DragDrop& event);

// The older payload with paths: {paths?, position?, type}.
nlohmann::ordered_json file_drop(const shell::DragDrop& event);

}  // namespace wynd::attachments

namespace wynd::native_attachments {

// Main thread: holds the drop's pasteboard snapshot for the window, its
// files replaced by the event's paths when there are any.
void hold_drop(const shell::AppHandle& app, const std::string& label, const shell::DragDrop& event,
               std::vector<std::string> paths);

}  // namespace wynd::native_attachments
