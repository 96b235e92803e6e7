#include "permissions/desktop_capabilities/computer_use.hpp"

namespace wynd::desktop_capabilities {

void computer_use_helper(base::Environment& env, const std::filesystem::path& tools_dir) {
    // The root folder is its own parent: it has no parent to look in.
    if (!tools_dir.has_relative_path()) return;
    auto helper = tools_dir.parent_path() / "Helpers" / "agent-desktop";
    std::error_code error;
    if (std::filesystem::is_regular_file(helper, error)) env["WYND_COMPUTER_USE"] = helper.string();
}

}  // namespace wynd::desktop_capabilities
