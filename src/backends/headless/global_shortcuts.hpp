#pragma once
// The headless desktop's global shortcuts: the registered hot keys, the ones
// another application holds (which cannot be registered), and presses and
// releases a test makes ({"op":"hot_keys"}, {"op":"hot_key"},
// {"op":"hot_key_taken"} on the control socket).

#include <functional>
#include <mutex>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace wynd::headless {

class HeadlessGlobalShortcuts final : public platform::GlobalShortcuts {
public:
    Status register_hot_key(const platform::HotKey& key) override;
    Status unregister_hot_key(const platform::HotKey& key) override;
    void on_event(std::function<void(const platform::HotKey&, bool)> handler) override;

    std::vector<platform::HotKey> registered() const;
    // Another application takes the hot key, or lets it go.
    void set_taken(const platform::HotKey& key, bool taken);
    // Main thread: the user presses or releases `key`; true when it is
    // registered and reached the handler.
    bool press(const platform::HotKey& key, bool pressed);

private:
    mutable std::mutex mutex_;
    std::vector<platform::HotKey> registered_;
    std::vector<platform::HotKey> taken_;
    std::function<void(const platform::HotKey&, bool)> handler_;
};

}  // namespace wynd::headless
