#include "main/entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

#include "app/app_swap/app_swap.hpp"
#include "app/channel_startup/lock.hpp"
#include "app/macos_support/macos_support.hpp"
#include "app/relaunch/pending_focus.hpp"
#include "app/startup_alert/choose.hpp"
#include "app/startup_alert/desktop_panel.hpp"
#include "base/allocator.hpp"
#include "base/executable.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "context/access_check.hpp"
#include "context/board_text_assets/configure.hpp"
#include "context/context.hpp"
#include "context/csp.hpp"
#include "context/page_assets.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/skin/preference.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/hooks.hpp"
#include "main/startup/run_events.hpp"
#include "main/startup/setup.hpp"
#include "runtime/runtime_proxy/file_scheme.hpp"
#include "shell/app.hpp"
#include "shell/backend_registry.hpp"
#include "shell/restart.hpp"
#include "updates/install_location/macos.hpp"
#include "updates/updater/replace.hpp"

namespace wynd {
namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

[[noreturn]] void fatal(const std::string& text) {
    base::write_stderr(text + "\n");
    std::_Exit(101);
}

struct ContextJob {
    std::optional<Result<context::Context>> result;
};

void* build_context(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    try {
        // Pages are served with the production policy and their own script hashes.
        job->result = context::build(context::embedded_pages(context::production_policy()));
    } catch (const std::exception& error) {
        job->result = base::fail(error.what());
    } catch (...) {
        job->result = base::fail("unknown failure");
    }
    return nullptr;
}

// Builds the generated context on a thread of its own with an 8 MiB stack
// and waits for it.
Result<context::Context> context_on_big_stack() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) fatal("unable to create thread with 8MiB stack");
    pthread_setname_np(thread, "create-context");
    pthread_join(thread, nullptr);
    if (!job.result) return base::fail("the context thread ended without a result");
    return std::move(*job.result);
}

}  // namespace

int main_entry(int argc, char** argv) {
    base::keep_freed_memory_for_reuse();
    // Read before anything can exchange the bundle under us.
    (void)base::executable_path();
    if (auto status = app_swap::command_main(argc, argv)) return *status;
    relaunch::init_from_args(argc, argv);
    skin::note_arguments(argc, argv);
    const auto launch = channel_startup::launch_request(argc, argv);
    base::mark_boot_start();
    base::ignore_sigpipe();

    auto context = context_on_big_stack();
    if (!context) {
        base::write_stderr("Wynd could not create its generated context: " + context.error() + "\n");
        return 101;
    }
    board_text_assets::configure(*context);
    install_upward_hooks();

    auto backend = shell::choose_backend();
    if (!backend) fatal("Could not start Wynd: " + backend.error());

    auto binding = std::make_shared<AppBinding>();
    auto built = shell::Builder()
                     .product_name(context->config.identity.product_name)
                     .bundle_identifier(context->config.identity.identifier)
                     .default_window_icon(context->default_window_icon)
                     .assets(context->assets)
                     .on_page_load(on_page_load)
                     .on_window_event(on_window_event)
                     .register_asynchronous_uri_scheme_protocol(
                         "wynd-file",
                         [](shell::AppHandle app, std::string label, shell::SchemeRequest request,
                            shell::SchemeResponder responder) {
                             runtime_proxy::spawn_file_scheme(app, label, std::move(request), std::move(responder));
                         })
                     .access_check(context::make_access_check(context->authority.grants))
                     .invoke_handler(commands(binding))
                     .setup(setup_app)
                     .build(std::move(*backend));
    if (!built) fatal("Could not start Wynd: " + built.error());
    auto app = built->handle();
    binding->bind(app);
    app.manage<context::Identity>(context->config.identity);
    startup_alert::set_presenter([app](const startup_alert::Request& request) {
        const auto answer = app.alert({request.message, request.detail, request.buttons, request.bring_forward});
        return startup_alert::Response{startup_alert::Response::Kind::button, answer};
    });
    startup_alert::use_desktop_panels(app);
    if (auto wired = dispatch::register_all_commands(); !wired) fatal("Could not start Wynd: " + wired.error());

    if (!macos_support::admit(app)) return 0;
    if (!install_location::macos::install(app)) return 0;
    // What an update killed halfway left beside the bundle.
    if (const auto bundle = install_location::macos::running_bundle()) updater::clear_update_leftovers(*bundle);
    int lock = -1;
    if (release_channel::lists_build_channel()) {
        lock = channel_startup::acquire(app, launch);
        if (lock < 0) return 0;
    }
    if (!launch.urls.empty()) app.backend().open_urls(launch.urls);  // delivered once setup has run
    const int code = built->run(on_run_event);
    if (built->restart_requested()) {
        // The shell's own restart: the desktop (and its sockets) goes first,
        // then the lock, then this process image.
        { shell::App ending = std::move(*built); }
        channel_startup::release(lock);
        const auto started = shell::start_again(std::vector<std::string>(argv, argv + argc));
        base::write_stderr(started.error() + "\n");
        return code;
    }
    channel_startup::release(lock);
    return code;
}

}  // namespace wynd
