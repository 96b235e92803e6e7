#include "update_enforcement/background_check.hpp"

#include <mutex>

#include "release_grants/refresh.hpp"

namespace wynd::update_enforcement {

namespace {
std::mutex test_check_mutex;
std::function<void(Trigger)> test_check;
}  // namespace

void background_check(const shell::AppHandle& app, Trigger trigger) {
    {
        std::lock_guard lock(test_check_mutex);
        if (test_check) return test_check(trigger);
    }
    (void)release_grants::confirm(app, release_grants::refresh(app));
}

void set_background_check_for_testing(std::function<void(Trigger)> check) {
    std::lock_guard lock(test_check_mutex);
    test_check = std::move(check);
}

}  // namespace wynd::update_enforcement
