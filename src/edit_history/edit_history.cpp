#include "edit_history/edit_history.hpp"

namespace wynd::edit_history {
void forget(const shell::AppHandle&, const std::string&) {}
void reconcile(const shell::AppHandle&) {}
}  // namespace wynd::edit_history
