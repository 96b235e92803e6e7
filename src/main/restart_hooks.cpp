// restart_ready and restart_failed are defined with the restart they belong
// to, in main/startup/quit_restart.cpp.
#include "main/restart_hooks.hpp"
