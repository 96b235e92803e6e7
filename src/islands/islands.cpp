#include "islands/islands.hpp"

#include "shell/app.hpp"

namespace wynd::islands {

void start() {}
void visibility_changed(const shell::AppHandle&) {}

std::string event_script(std::string_view name, const Snapshot& snapshot) {
    Json detail = snapshot;
    std::string script = "window.dispatchEvent(new CustomEvent('";
    script += name;
    script += "',{detail:";
    script += detail.dump();
    script += "}));";
    return script;
}

void emit(const shell::AppHandle& app, std::string_view name, const Snapshot& snapshot) {
    std::string script;
    try {
        script = event_script(name, snapshot);
    } catch (const std::exception&) {
        return;  // not writable as JSON (invalid UTF-8 in an id): nothing is sent
    }
    for (const auto& label : app.window_labels()) {
        if (auto window = app.get_webview_window(label)) (void)window->eval(script);
    }
}

}  // namespace wynd::islands
