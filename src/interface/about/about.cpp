#include "interface/about/about.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include <wynd/build_settings.hpp>

#include "app/opener/opener.hpp"
#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/about/version_text.hpp"
#include "interface/acknowledgements/acknowledgements.hpp"
#include "shell/app.hpp"

namespace wynd::about {
namespace {

constexpr const char* COPY = "Copy version info";
constexpr const char* COPIED = "Copied";
constexpr auto COPIED_FOR = std::chrono::milliseconds(1500);

// Counts successful copies: a restore is for the last copy only, so each
// copy starts the 1.5 s anew.
std::atomic<std::uint64_t>& copies() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

void build_and_raise(const shell::AppHandle& app) {
    auto& window = app.facilities().about_window;
    if (!window.built()) {
        const std::string channel(release_channel::current());
        const std::string info = version_info(WYND_VERSION, channel);
        platform::AboutDescription description;
        description.title = "About Wynd";
        description.name = "Wynd";
        description.version_line = version_line(WYND_VERSION, channel);
        // Held weakly: the desktop keeps the window for the life of the
        // application, which must still be able to end.
        std::weak_ptr<shell::AppCore> core = app.core();
        auto built = window.build(description, [core, info](platform::AboutButton button) {
            auto alive = core.lock();
            if (!alive) return;
            shell::AppHandle handle(alive);
            switch (button) {
            case platform::AboutButton::terms: open_terms(handle); break;
            case platform::AboutButton::acknowledgements: acknowledgements::open(handle); break;
            case platform::AboutButton::copy: copy_version(handle, info); break;
            }
        });
        if (!built) {
            base::log_failure("Wynd could not open its About window: " + built.error());
            return;
        }
    }
    (void)app.show_application();
    window.raise();
}

}  // namespace

void show(const shell::AppHandle& app) {
    if (app.is_main_thread()) {
        build_and_raise(app);
        return;
    }
    if (auto posted = app.run_on_main_thread([app] { build_and_raise(app); }); !posted)
        base::log_failure("Wynd could not open its About window: " + posted.error());
}

void open_terms(const shell::AppHandle& app) {
    const std::string url = WYND_TERMS_URL;
    // The tool is chosen here; the thread runs it without holding the
    // application.
    auto prepared = app.facilities().workspace.prepare({platform::OpenOperation::open_url, {url}});
    std::thread([url, prepared = std::move(prepared)] {
        bool opened = false;
        if (prepared) {
            if (const bool* answered = std::get_if<bool>(&*prepared)) opened = *answered;
            else if (auto ran = opener::run(std::get<platform::ToolCommand>(*prepared))) opened = *ran;
        }
        if (!opened) base::log_failure("Wynd could not open " + url + ".");
    }).detach();
}

void copy_version(const shell::AppHandle& app, const std::string& info) {
    if (!app.facilities().pasteboard.write_text(info)) return;
    const auto copy = ++copies();
    app.facilities().about_window.set_copy_title(COPIED);
    std::weak_ptr<shell::AppCore> core = app.core();
    base::Executor::global().after(COPIED_FOR, [core, copy] {
        auto alive = core.lock();
        if (!alive || copies().load() != copy) return;
        shell::AppHandle handle(alive);
        (void)handle.run_on_main_thread([core, copy] {
            auto again = core.lock();
            if (!again || copies().load() != copy) return;
            shell::AppHandle(again).facilities().about_window.set_copy_title(COPY);
        });
    });
}

}  // namespace wynd::about
