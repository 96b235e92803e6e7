// restart_ready and restart_failed are defined with the restart they belong
// to, in main/startup/quit_restart.cpp; runtime_ended in
// main/startup/runtime_end.cpp.
#include "main/restart_hooks.hpp"
