#include "native_attachments/references.hpp"

namespace wynd::native_attachments {
void forget_window(const shell::AppHandle&, const std::string&) {}
}  // namespace wynd::native_attachments
