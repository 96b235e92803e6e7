#pragma once
// The table of the application's page commands: each name, the thread its
// handler runs on, and the handler. Every module that serves commands
// declares them in one list of its own (`commands()`, each entry next to its
// handler); the wiring joins the lists and installs them here once while the
// application is set up, before the first page call (see
// `register_all_commands`). Afterwards the table is only read, without locks.
//
// A name outside the installed table is unknown: the dispatcher leaves the
// call alone, and the page gets the shell's not-found error.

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

// One page command as the module that serves it declares it. The name is
// the module's string literal; the table keeps the view, not a copy.
struct Command {
    std::string_view name;
    Thread thread;
    Handler handler;
};

// Shortest and longest command names; other lengths match nothing.
inline constexpr std::size_t MIN_NAME = 8;
inline constexpr std::size_t MAX_NAME = 37;

// Installs the joined lists of the serving modules as the table, in their
// order. Refuses, installing nothing, a name of another length than
// MIN_NAME to MAX_NAME, a name declared twice, a command without a handler,
// and any list once a table is installed.
Status install_commands(std::vector<Command> commands);

// The installed commands, in the order they were installed (empty before).
std::span<const Command> command_table();

// The table row of `name` (exact, byte-for-byte), or nullptr.
const Command* find_command(std::string_view name);

// The handler of a command, or nullptr while it has none (see
// `unregister_body`).
const Handler* handler_of(const Command& command);

// --- for tests -------------------------------------------------------------
// Tests put probe bodies in place of installed handlers. They do so while no
// page call is running, like the installation itself.

// Removes a command's handler: the dispatcher then treats the name like an
// unknown one.
void unregister_body(std::string_view name);

// Gives a command whose handler was removed a handler again. Fails for a
// name outside the table and for a command that has a handler.
Status register_body(std::string_view name, Handler handler);

// The commands that have no handler, in table order.
std::vector<std::string_view> unwired_commands();

}  // namespace wynd::dispatch
