#include "dispatch/command_table.hpp"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace wynd::dispatch {
namespace {

struct Table {
    std::vector<Command> commands;
    std::unordered_map<std::string_view, std::size_t> by_name;
    bool installed = false;
};

Table& table() {
    static Table instance;
    return instance;
}

// Guards only the installation; lookups run after it, without the lock.
std::mutex& installing() {
    static std::mutex instance;
    return instance;
}

Status check(const std::vector<Command>& commands) {
    std::unordered_set<std::string_view> names;
    for (const auto& command : commands) {
        const std::string name(command.name);
        if (command.name.size() < MIN_NAME || command.name.size() > MAX_NAME)
            return base::fail("The command name " + name + " is not " + std::to_string(MIN_NAME) + " to " +
                              std::to_string(MAX_NAME) + " characters long.");
        if (!names.insert(command.name).second) return base::fail("The command " + name + " is declared twice.");
        if (!command.handler) return base::fail("The command " + name + " was given no handler.");
    }
    return base::ok();
}

Command* find_mutable(std::string_view name) {
    if (name.size() < MIN_NAME || name.size() > MAX_NAME) return nullptr;
    auto& current = table();
    auto it = current.by_name.find(name);
    return it == current.by_name.end() ? nullptr : &current.commands[it->second];
}

}  // namespace

Status install_commands(std::vector<Command> commands) {
    if (auto checked = check(commands); !checked) return checked;
    std::lock_guard lock(installing());
    auto& current = table();
    if (current.installed) return base::fail("The commands are installed already.");
    current.commands = std::move(commands);
    for (std::size_t i = 0; i < current.commands.size(); ++i) current.by_name.emplace(current.commands[i].name, i);
    current.installed = true;
    return base::ok();
}

std::span<const Command> command_table() { return table().commands; }

const Command* find_command(std::string_view name) { return find_mutable(name); }

const Handler* handler_of(const Command& command) { return command.handler ? &command.handler : nullptr; }

void unregister_body(std::string_view name) {
    if (Command* command = find_mutable(name)) command->handler = nullptr;
}

Status register_body(std::string_view name, Handler handler) {
    Command* command = find_mutable(name);
    if (command == nullptr) return base::fail("There is no command named " + std::string(name) + " to wire.");
    if (!handler) return base::fail("The command " + std::string(name) + " was given no handler.");
    if (command->handler) return base::fail("The command " + std::string(name) + " is already wired.");
    command->handler = std::move(handler);
    return base::ok();
}

std::vector<std::string_view> unwired_commands() {
    std::vector<std::string_view> names;
    for (const auto& command : table().commands)
        if (!command.handler) names.push_back(command.name);
    return names;
}

}  // namespace wynd::dispatch
