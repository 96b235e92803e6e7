// The process entry: registers the desktops this build carries and hands over
// to the start-up sequence (swap mode, context, gates, event loop).

#include "main/entry.hpp"
#include "shell/backend_registry.hpp"

int main(int argc, char** argv) {
    wynd::shell::register_built_in_backends();
    return wynd::main_entry(argc, argv);
}
