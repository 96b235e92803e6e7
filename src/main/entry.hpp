#pragma once
// The process entry: the path-swap mode, the relaunch flag, the boot clock,
// the generated context (built on a thread with an 8 MiB stack), the shell
// with the application's hooks, the start-up gates and the event loop.
// When the loop ended through the shell's restart, the executable read at
// start replaces this process with the same arguments (shell/restart.hpp).
//
// Exit statuses: the swap mode's own; 101 when the context cannot be made;
// 0 after a refused gate and after the loop.
//
// The program registers the backends it links before calling it
// (`shell::register_built_in_backends()`): the core library does not link them.

namespace wynd {

int main_entry(int argc, char** argv);

}  // namespace wynd
