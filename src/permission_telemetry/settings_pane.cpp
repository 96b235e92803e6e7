#include "permission_telemetry/settings_pane.hpp"

#include <string>

#include "base/exec/executor.hpp"
#include "opener/opener.hpp"
#include "shell/app.hpp"

namespace wynd::permission_telemetry {

bool open_settings_pane(const shell::AppHandle& app, std::string_view url) {
    auto opened = base::Executor::global()
                      .submit_blocking([app, link = std::string(url)] {
                          auto answer = opener::open_url(app, link);
                          return answer && *answer;
                      })
                      .wait();
    return opened && *opened;
}

}  // namespace wynd::permission_telemetry
