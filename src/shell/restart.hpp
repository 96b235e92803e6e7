#pragma once
// The shell's own restart, second half: after the loop ended through
// AppHandle::restart and the application was taken down, the executable read
// at start (base::executable_path) replaces this process image with the
// same arguments and environment.
//
// The program starts again in place, with the same process id, rather than
// as a second process beside the ending one: a second copy that started
// while this one still runs would find it holding (or just releasing) the
// single-instance lock and the desktop's sockets.

#include <string>
#include <vector>

#include "base/error.hpp"

namespace wynd::shell {

// Main thread, once nothing of the application is needed any more (the lock
// released, the App destroyed). Flushes the standard streams, marks every
// descriptor above 2 close-on-exec and executes the executable with `argv`
// (argv[0] included). Returns only on failure, with the reason.
Status start_again(const std::vector<std::string>& argv);

}  // namespace wynd::shell
