#pragma once
// The three guarded folders (the user's Desktop, Documents and Downloads):
// their words, names and JSON reader. The runtime's native requests name
// them; permissions/folder_access/folder_access.hpp guards them.
#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::folder_access {

enum class Folder { desktop, documents, downloads };

// "desktop", "documents", "downloads".
std::string_view word(Folder folder);
// "Desktop", "Documents", "Downloads": the folder's name in the home folder.
std::string_view name(Folder folder);

// The JSON reader: one of the three words; any other text is refused with
// "unknown variant `<text>`, expected one of `desktop`, `documents`, `downloads`".
void from_json(const nlohmann::json& value, Folder& folder);
void from_json(const nlohmann::ordered_json& value, Folder& folder);

}  // namespace wynd::folder_access
