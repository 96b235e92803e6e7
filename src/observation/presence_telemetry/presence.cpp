#include "observation/presence_telemetry/presence.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::presence_telemetry {
namespace {

enum class State { unknown, hidden, shown, focused, blurred };
enum class Presence { hidden, shown, focused };

struct States {
    State overlay = State::unknown;
    State window = State::unknown;
};

std::mutex states_mutex;
States states;

// The window's presence now. A missing window, or one whose visibility
// cannot be read, is hidden; a failed minimized or focus question counts as
// "no". Off the main thread the application counts as active.
Presence observe_presence(const shell::AppHandle& app, const std::string& label) {
    auto window = app.get_webview_window(label);
    if (!window) return Presence::hidden;
    auto visible = window->is_visible();
    if (!visible || !*visible) return Presence::hidden;
    auto minimized = app.facilities().activity.window_minimized(label);
    if (minimized && *minimized) return Presence::hidden;
    auto focused = window->is_focused();
    if (!focused || !*focused) return Presence::shown;
    bool active = app.is_main_thread() ? app.facilities().activity.application_active() : true;
    return active ? Presence::focused : Presence::shown;
}

// The actions that lead from `last` to `now`, in order.
std::vector<State> actions_between(State last, Presence now) {
    switch (now) {
        case Presence::hidden:
            if (last == State::hidden) return {};
            if (last == State::focused) return {State::blurred, State::hidden};
            return {State::hidden};
        case Presence::shown:
            if (last == State::unknown || last == State::hidden) return {State::shown, State::blurred};
            if (last == State::blurred) return {};
            return {State::blurred};
        case Presence::focused:
            if (last == State::unknown || last == State::hidden) return {State::shown, State::focused};
            if (last == State::focused) return {};
            return {State::focused};
    }
    return {};
}

std::string_view action_word(State state) {
    switch (state) {
        case State::hidden: return "hidden";
        case State::shown: return "shown";
        case State::focused: return "focused";
        case State::blurred: return "blurred";
        case State::unknown: break;
    }
    return "";
}

State state_named(std::string_view word) {
    for (State state : {State::hidden, State::shown, State::focused, State::blurred})
        if (action_word(state) == word) return state;
    return State::unknown;
}

}  // namespace

std::vector<std::string_view> changes(std::string_view last, std::string_view now) {
    Presence presence = now == "focused" ? Presence::focused : now == "shown" ? Presence::shown : Presence::hidden;
    std::vector<std::string_view> out;
    for (State action : actions_between(state_named(last), presence)) out.push_back(action_word(action));
    return out;
}

std::string line(std::string_view action, std::string_view surface) {
    nlohmann::ordered_json fact = nlohmann::ordered_json::object();
    fact["action"] = action;
    fact["surface"] = surface;
    nlohmann::ordered_json whole = nlohmann::ordered_json::object();
    whole["fact"] = std::move(fact);
    whole["type"] = "presence";
    return whole.dump();
}

void note(const shell::AppHandle& app, const std::string& label) {
    if (is_runtime_starting(app)) return;
    std::string_view surface;
    if (label == "window") surface = "expanded";
    else if (label == "overlay") surface = "compact";
    else return;
    Presence now = observe_presence(app, label);
    std::lock_guard lock(states_mutex);
    State& last = label == "window" ? states.window : states.overlay;
    const std::vector<State> actions = actions_between(last, now);
    if (actions.empty()) return;
    // The lines of one change go out together ("shown" never without the
    // "blurred" or "focused" that completes it): when they cannot all be
    // written, none is, the state stays, and the next note sends them again.
    std::vector<std::string> lines;
    for (State action : actions) lines.push_back(line(action_word(action), surface));
    if (!publish_together(app, lines)) return;
    last = actions.back();
}

void resume(const shell::AppHandle& app) {
    {
        std::lock_guard lock(states_mutex);
        states = States{};
    }
    note(app, "overlay");
    note(app, "window");
}

namespace {

// Marks the application whose observers are installed: one application per
// process, so they are installed once in the process.
struct ObserversInstalled {};

}  // namespace

void observe(const shell::AppHandle& app) {
    if (app.manage<ObserversInstalled>()) {
        // The application keeps its observers, so they hold it weakly.
        std::weak_ptr<shell::AppCore> weak = app.core();
        app.observe_activity([weak](const shell::ActivityChange&) {
            auto core = weak.lock();
            if (!core) return;
            shell::AppHandle held(core);
            (void)held.run_on_main_thread([held] {
                note(held, "overlay");
                note(held, "window");
            });
        });
    }
    note(app, "overlay");
    note(app, "window");
}

}  // namespace wynd::presence_telemetry
