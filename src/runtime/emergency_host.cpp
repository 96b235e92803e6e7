#include <thread>
#include <unistd.h>

#include "base/io.hpp"
#include "runtime/emergency_processes/processes.hpp"
#include "runtime/host.hpp"
#include "runtime/lines.hpp"

namespace wynd {

std::thread EmergencyHost::stop(bool update_required, std::shared_ptr<std::atomic<bool>> faulted) && {
    // The tree is recorded before the runtime is asked to stop, so children it
    // starts while stopping are still found as its descendants.
    std::thread watch = emergency_processes::stop_after_grace(pid_, {}, std::move(faulted));
    int fd = std::exchange(fd_, -1);
    std::string_view line = update_required ? EMERGENCY_STOP_UPDATE_REQUIRED_LINE : EMERGENCY_STOP_RUNTIME_STOPPED_LINE;
    std::thread([fd, line] {
        (void)base::write_fully(fd, line.data(), line.size());
        ::close(fd);
    }).detach();
    return watch;
}

}  // namespace wynd
