#include "permissions/permission_telemetry/settings_pane.hpp"

#include <string>

#include "app/opener/opener.hpp"
#include "base/exec/executor.hpp"
#include "shell/app.hpp"

namespace wynd::permission_telemetry {
namespace {

base::Future<bool> open_on_blocking_pool(const shell::AppHandle& app, std::string_view url) {
    return base::Executor::global().submit_blocking([app, link = std::string(url)] {
        auto answer = opener::open_url(app, link);
        return answer && *answer;
    });
}

}  // namespace

bool open_settings_pane(const shell::AppHandle& app, std::string_view url) {
    auto opened = open_on_blocking_pool(app, url).wait();
    return opened && *opened;
}

void open_settings_pane(const shell::AppHandle& app, std::string_view url, std::function<void(bool opened)> done) {
    base::Executor::global().when_ready(open_on_blocking_pool(app, url),
                                        [done = std::move(done)](base::Future<bool>::Outcome opened) {
                                            done(opened && *opened);
                                        });
}

}  // namespace wynd::permission_telemetry
