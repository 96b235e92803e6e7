#include "app/relaunch/pending_focus.hpp"

#include <string_view>

namespace wynd::relaunch {

void init_from_args(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--relaunch-activate") {
      PENDING_FOCUS.store(true);
      return;
    }
  }
}

}  // namespace wynd::relaunch
