#include "attachments/drops.hpp"

namespace wynd::attachments {
void forward_file_drop(const shell::AppHandle&, const std::string&, const shell::DragDrop&) {}
}  // namespace wynd::attachments
