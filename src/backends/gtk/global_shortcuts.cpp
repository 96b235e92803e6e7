// The GTK desktop's global shortcuts: X11 key grabs on the root window
// through keybinder, which reports presses only. Its accelerators are read
// raw (not "cooked"): cooked, Ctrl+Shift+Z arrives as Ctrl+Z and a
// "<Ctrl><Shift>z" binding never fires. keybinder takes the same key twice
// in one process without complaint, so an equal hot key is refused here; a
// key another X client holds fails to bind.

#include <algorithm>
#include <vector>

#include "backends/gtk/global_shortcuts.hpp"
#include "backends/gtk/impl.hpp"

#ifdef WYND_HAVE_KEYBINDER
#include <keybinder.h>
#endif

namespace wynd::gtk {
namespace {

#ifdef WYND_HAVE_KEYBINDER

// "<Control><Shift>z" for Ctrl+Shift+Z.
std::string keystring(const platform::HotKey& key) {
    std::string out;
    if (key.modifiers & platform::Accelerator::CTRL) out += "<Control>";
    if (key.modifiers & platform::Accelerator::SUPER) out += "<Super>";
    if (key.modifiers & platform::Accelerator::ALT) out += "<Alt>";
    if (key.modifiers & platform::Accelerator::SHIFT) out += "<Shift>";
    return out + gdk_key_name(key.key);
}

class KeybinderShortcuts final : public platform::GlobalShortcuts {
public:
    // The grabs go when the desktop ends, on the main thread.
    explicit KeybinderShortcuts(GtkDesktop::Impl& impl) {
        impl.release_at_end.push_back([this] { unbind_all(); });
    }
    ~KeybinderShortcuts() override { unbind_all(); }

    Status register_hot_key(const platform::HotKey& key) override {
        start();
        const auto name = platform::accelerator_text(key);
        if (std::ranges::any_of(bound_, [&](const auto& bound) { return bound->key == key; }))
            return base::fail("The hot key " + name + " is already registered.");
        auto binding = std::make_unique<Binding>(Binding{this, key, keystring(key)});
        if (!keybinder_bind(binding->text.c_str(), pressed, binding.get()))
            return base::fail("The hot key " + name + " could not be grabbed; another application may hold it.");
        bound_.push_back(std::move(binding));
        return base::ok();
    }

    Status unregister_hot_key(const platform::HotKey& key) override {
        auto found = std::ranges::find_if(bound_, [&](const auto& bound) { return bound->key == key; });
        if (found == bound_.end())
            return base::fail("The hot key " + platform::accelerator_text(key) + " is not registered.");
        keybinder_unbind_all((*found)->text.c_str());
        bound_.erase(found);
        return base::ok();
    }

    void on_event(std::function<void(const platform::HotKey&, bool)> handler) override { handler_ = std::move(handler); }

private:
    struct Binding {
        KeybinderShortcuts* owner;
        platform::HotKey key;
        std::string text;
    };

    static void start() {
        static const bool started = [] {
            keybinder_init();
            keybinder_set_use_cooked_accelerators(FALSE);
            return true;
        }();
        (void)started;
    }

    static void pressed(const char*, void* data) {
        auto* binding = static_cast<Binding*>(data);
        if (auto handler = binding->owner->handler_) handler(binding->key, true);
    }

    void unbind_all() {
        for (auto& bound : bound_) keybinder_unbind_all(bound->text.c_str());
        bound_.clear();
    }

    std::vector<std::unique_ptr<Binding>> bound_;
    std::function<void(const platform::HotKey&, bool)> handler_;
};

#endif

}  // namespace

std::unique_ptr<platform::GlobalShortcuts> make_global_shortcuts(GtkDesktop::Impl& impl) {
#ifdef WYND_HAVE_KEYBINDER
    return std::make_unique<KeybinderShortcuts>(impl);
#else
    (void)impl;
    return std::make_unique<platform::GlobalShortcuts>();
#endif
}

}  // namespace wynd::gtk
