#include "marlo_pane/mac.hpp"

#include <mutex>

#include "shell/app.hpp"

namespace wynd::marlo_pane::mac {

namespace {
std::mutex asked_mutex;
std::vector<std::string> asked_list;

void note(std::string text) {
    std::lock_guard lock(asked_mutex);
    asked_list.push_back(std::move(text));
}
}  // namespace

nlohmann::ordered_json canvas_failure() { return {{"message", "MARLO canvas is unavailable."}}; }

Answer read_nodes(const shell::AppHandle&, const std::string&, const std::vector<std::string>&) {
    return std::unexpected(canvas_failure());
}

Answer tools(const shell::AppHandle&, const std::string&, const Target&, const nlohmann::ordered_json&) {
    return std::unexpected(canvas_failure());
}

void sign_in(const shell::AppHandle&, const std::string& session,
             const std::optional<std::pair<std::string, std::string>>& ticket) {
    note(ticket ? "sign-in " + session + " " + ticket->first + " " + ticket->second : "sign-in " + session);
}

void sign_out(const shell::AppHandle& app, const std::string& host) {
    if (!app.is_main_thread()) return;
    note("sign-out " + host);
}

std::vector<std::string> asked() {
    std::lock_guard lock(asked_mutex);
    return asked_list;
}

void forget_asked() {
    std::lock_guard lock(asked_mutex);
    asked_list.clear();
}

}  // namespace wynd::marlo_pane::mac
