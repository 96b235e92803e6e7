#pragma once
// The table of the application's 125 page commands: each name, the thread its
// handler runs on, and a slot for the handler that the serving module
// registers. A command whose slot is empty is not wired yet: the dispatcher
// treats it like an unknown name, and the page gets the shell's not-found
// error.
//
// Registration happens while the application is being set up, before the
// first page call (see `register_all_commands`); afterwards the table is only
// read, without locks.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "dispatch/call.hpp"

namespace wynd::dispatch {

// Synchronous commands run on the main thread inside the dispatch call;
// asynchronous ones run as tasks on the executor and answer later.
enum class Thread { main, async };

// Reads the arguments, runs the body and answers the call exactly once.
using Handler = std::function<void(Call& call)>;

struct Command {
    std::string_view name;
    Thread thread;
};

// Every command, grouped by the subsystem that serves it.
std::span<const Command> command_table();

// Shortest and longest command names; other lengths match nothing.
inline constexpr std::size_t MIN_NAME = 8;
inline constexpr std::size_t MAX_NAME = 37;

// The table row of `name` (exact, byte-for-byte), or nullptr.
const Command* find_command(std::string_view name);

// The handler of a command, or nullptr while it is not wired.
const Handler* handler_of(const Command& command);

// Wires `name` to `handler`. Fails for a name outside the table or one that
// is already wired (a second module claiming a command is a mistake).
Status register_body(std::string_view name, Handler handler);

// Removes a command's handler again. For tests.
void unregister_body(std::string_view name);

// The commands that have no handler, in table order.
std::vector<std::string_view> unwired_commands();

}  // namespace wynd::dispatch
