// The headless desktop's workspace and its control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/workspace.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {

Result<bool> HeadlessWorkspace::open_outside(std::string_view url) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return answer_;
}

void HeadlessWorkspace::set_answer(Result<bool> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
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

// {"op":"open_answer","answer":true|false|"<error>"}
std::string open_answer(HeadlessDesktop& desktop, const Json& request) {
    auto found = request.find("answer");
    if (found == request.end()) return err("A request needs \"answer\".");
    if (found->is_boolean()) desktop.workspace().set_answer(found->get<bool>());
    else if (found->is_string()) desktop.workspace().set_answer(base::fail(found->get<std::string>()));
    else return err("\"answer\" must be a boolean or an error text.");
    return ok(nullptr);
}

constexpr Operation kWorkspaceOperations[] = {
    {"opened_external", opened_external},
    {"open_answer", open_answer},
};

}  // namespace

std::span<const Operation> workspace_operations() { return kWorkspaceOperations; }

}  // namespace control
}  // namespace wynd::headless
