#include "shell/invoke.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

namespace wynd::shell {

struct Responder::State {
    std::string command;
    Deliver deliver;
    std::atomic<bool> answered{false};

    ~State() {
        if (answered.exchange(true) || !deliver) return;
        try {
            deliver(InvokeResponse::error("The command " + command + " ended without an answer."));
        } catch (...) {
            std::fputs("Wynd could not answer an abandoned page call.\n", stderr);
        }
    }
};

Responder::Responder(std::string command, Deliver deliver)
    : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->deliver = std::move(deliver);
}

bool Responder::respond(const std::shared_ptr<State>& state, InvokeResponse response) {
    if (!state || state->answered.exchange(true)) return false;
    if (state->deliver) state->deliver(std::move(response));
    return true;
}

bool Responder::respond(InvokeResponse response) { return respond(state_, std::move(response)); }

bool Responder::answered() const { return state_ && state_->answered.load(); }

std::optional<std::string> InvokeRequest::header(std::string_view name) const {
    auto same = [name](const std::string& key) {
        return key.size() == name.size() &&
               std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const auto& [key, value] : headers)
        if (same(key)) return value;
    return std::nullopt;
}

Result<std::map<std::string, std::string>> call_headers(const Json& headers, std::span<const std::string> repeated) {
    if (!headers.is_object()) return base::fail("The page sent call headers that are not an object.");
    auto lower = [](std::string name) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    };
    auto twice = [](const std::string& name) {
        return base::fail("The page sent the call header " +
                          Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) + " more than once.");
    };
    // The same name twice is one member of the object by now: only the
    // reader's record of repeats shows it.
    for (const auto& where : repeated) {
        Json::json_pointer pointer(where);
        if (!pointer.empty() && pointer.parent_pointer().empty()) return twice(lower(pointer.back()));
    }
    std::map<std::string, std::string> read;
    for (const auto& [name, value] : headers.items()) {
        if (!value.is_string()) return base::fail("The page sent a call header that is not text.");
        if (!read.emplace(lower(name), value.get<std::string>()).second) return twice(lower(name));
    }
    return read;
}

bool is_shell_command(std::string_view command) {
    for (auto name : {CHANNEL_COLLECT_COMMAND, EVENT_LISTEN_COMMAND, EVENT_UNLISTEN_COMMAND,
                      WINDOW_START_DRAGGING_COMMAND, WINDOW_IS_FULLSCREEN_COMMAND, WINDOW_TOGGLE_MAXIMIZE_COMMAND,
                      APP_HIDE_COMMAND})
        if (command == name) return true;
    return false;
}

}  // namespace wynd::shell
