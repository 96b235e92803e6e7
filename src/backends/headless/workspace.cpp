// The headless desktop's workspace and its control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/workspace.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {

Result<bool> HeadlessWorkspace::open_outside(std::string_view url) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return true;
}

std::vector<std::string> HeadlessWorkspace::opened_outside() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

namespace control {
namespace {

std::string opened_external(HeadlessDesktop& desktop, const Json&) {
    return ok(desktop.workspace().opened_outside());
}

constexpr Operation kWorkspaceOperations[] = {
    {"opened_external", opened_external},
};

}  // namespace

std::span<const Operation> workspace_operations() { return kWorkspaceOperations; }

}  // namespace control
}  // namespace wynd::headless
