// The headless dictation's control socket operations (listed in
// control_protocol.cpp).

#include "backends/headless/dictation.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless::control {
namespace {

std::string set_dictation(HeadlessDesktop& desktop, const Json& request) {
    auto handled = request.find("handled");
    if (handled == request.end() || !handled->is_boolean()) return err("set_dictation needs \"handled\": a boolean.");
    desktop.dictation().set_handled(handled->get<bool>());
    return ok(true);
}

std::string dictation_sent(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] { return ok(Json{{"sent", desktop.dictation().sent()}}); });
}

constexpr Operation kDictationOperations[] = {
    {"set_dictation", set_dictation},
    {"dictation", dictation_sent},
};

}  // namespace

std::span<const Operation> dictation_operations() { return kDictationOperations; }

}  // namespace wynd::headless::control
