#include "main/dispatch/raw_commands.hpp"

#include <exception>
#include <memory>
#include <string>

#include "base/exec/executor.hpp"
#include "base/json.hpp"
#include "dispatch/command_table.hpp"

namespace wynd {
namespace {

// Runs a handler; an exception that escapes it becomes the call's error,
// unless the handler already answered.
void run_handler(const dispatch::Handler& handler, dispatch::Call& call) {
    try {
        handler(call);
    } catch (const std::exception& error) {
        if (!call.answered()) call.fail(base::json::failure_sentence("The command " + call.command(), error));
    } catch (...) {
        if (!call.answered()) call.fail("The command " + call.command() + " failed.");
    }
}

}  // namespace

bool raw_commands(const shell::AppHandle& app, shell::Invoke& invoke) {
    const dispatch::Command* command = dispatch::find_command(invoke.request.command);
    if (command == nullptr) return false;
    const dispatch::Handler* handler = dispatch::handler_of(*command);
    if (handler == nullptr) return false;

    if (command->thread == dispatch::Thread::main) {
        dispatch::Call call(app, std::move(invoke));
        run_handler(*handler, call);
        return true;
    }
    auto call = std::make_shared<dispatch::Call>(app, std::move(invoke));
    base::Executor::global().spawn([handler, call] { run_handler(*handler, *call); });
    return true;
}

}  // namespace wynd
