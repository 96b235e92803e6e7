#include "platform/workspace.hpp"

#include <cstdlib>

namespace wynd::platform {

std::string_view operation_name(OpenOperation operation) {
    switch (operation) {
        case OpenOperation::open: return "open";
        case OpenOperation::reveal: return "reveal";
        case OpenOperation::open_url: return "open_url";
        case OpenOperation::open_url_with: return "open_url_with";
        case OpenOperation::open_with: return "open_with";
    }
    return "open";
}

std::optional<Application> Workspace::default_application(const std::string&) { return std::nullopt; }

std::vector<Application> Workspace::applications_for(const std::string&) { return {}; }

std::optional<Application> Workspace::application_for_identifier(const std::string&) { return std::nullopt; }

void Workspace::note_download(const std::string&) {}

AppLinks Workspace::app_links() const { return AppLinks::by_bundle_identifier; }

bool Workspace::handles_scheme(const std::string&) { return false; }

ToolCommand with_test_tool(ToolCommand command) {
    const char* tool = std::getenv("WYND_OPENER_TOOL");
    if (tool == nullptr || *tool == '\0') return command;
    command.arguments.insert(command.arguments.begin(), command.program);
    command.program = tool;
    return command;
}

}  // namespace wynd::platform
