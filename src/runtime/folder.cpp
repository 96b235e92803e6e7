// The three guarded folders: their words, names and JSON reader.

#include <stdexcept>
#include <string>

#include "runtime/folder.hpp"

namespace wynd::folder_access {

std::string_view word(Folder folder) {
    switch (folder) {
        case Folder::desktop: return "desktop";
        case Folder::documents: return "documents";
        case Folder::downloads: return "downloads";
    }
    return "desktop";
}

std::string_view name(Folder folder) {
    switch (folder) {
        case Folder::desktop: return "Desktop";
        case Folder::documents: return "Documents";
        case Folder::downloads: return "Downloads";
    }
    return "Desktop";
}

namespace {

template <class J>
void read_folder(const J& value, Folder& folder) {
    if (!value.is_string()) throw std::invalid_argument("expected one of `desktop`, `documents`, `downloads`");
    const auto& text = value.template get_ref<const std::string&>();
    for (Folder one : {Folder::desktop, Folder::documents, Folder::downloads}) {
        if (text == word(one)) {
            folder = one;
            return;
        }
    }
    throw std::invalid_argument("unknown variant `" + text + "`, expected one of `desktop`, `documents`, `downloads`");
}

}  // namespace

void from_json(const nlohmann::json& value, Folder& folder) { read_folder(value, folder); }
void from_json(const nlohmann::ordered_json& value, Folder& folder) { read_folder(value, folder); }

}  // namespace wynd::folder_access
