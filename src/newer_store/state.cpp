#include "newer_store/state.hpp"

#include "newer_store/copy.hpp"
#include "newer_store/refusal.hpp"
#include "shell/app.hpp"

namespace wynd::newer_store {

bool in_refused_state() { return refused().has_value() && !COPY.load(); }

void replay_history_copy(const shell::AppHandle& app, const std::string& label) {
    if (!COPY.load() || (label != "window" && label != "overlay")) return;
    if (auto webview = app.get_webview_window(label)) {
        (void)webview->eval("window.__WYND_HISTORY_COPY__=true;window.dispatchEvent(new Event('wynd:history-copy'));");
    }
}

}  // namespace wynd::newer_store
