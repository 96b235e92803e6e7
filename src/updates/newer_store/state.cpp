#include "updates/newer_store/state.hpp"

#include "runtime/refusal.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/newer_store/history_copy.hpp"

namespace wynd::newer_store {

bool in_refused_state() { return refused().has_value() && !COPY.load(); }

void replay_history_copy(const shell::AppHandle& app, const std::string& label) {
    if (!COPY.load() || (label != "window" && label != "overlay")) return;
    if (auto webview = app.get_webview_window(label)) {
        (void)webview->eval(HISTORY_COPY_SCRIPT);
    }
}

}  // namespace wynd::newer_store
