#include "update_enforcement/background_check.hpp"

#include "release_grants/refresh.hpp"

namespace wynd::update_enforcement {

void background_check(const shell::AppHandle& app) {
    (void)release_grants::confirm(app, release_grants::refresh(app));
}

}  // namespace wynd::update_enforcement
