// The GTK desktop's life and loop: start-up on X11, posting from any
// thread, running, turning and ending the loop.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "backends/gtk/impl.hpp"
#include "shell/backend_registry.hpp"

namespace wynd::gtk {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Runs the tasks queued at the call; tasks posted meanwhile wait for the
// next turn so that GTK's own events keep flowing.
void run_queued(PostQueue& queue) {
    std::size_t count;
    {
        std::lock_guard lock(queue.mutex);
        count = queue.tasks.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> task;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.tasks.empty()) break;
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Wynd's desktop: a task failed: %s\n", error.what());
        } catch (...) {
            std::fputs("Wynd's desktop: a task failed.\n", stderr);
        }
    }
}

// The posted-task source: drains what was queued when it fired.
gboolean run_posted(gpointer data) {
    std::shared_ptr<PostQueue> held = *static_cast<std::shared_ptr<PostQueue>*>(data);
    auto& queue = *held;
    run_queued(queue);
    std::lock_guard lock(queue.mutex);
    if (!queue.tasks.empty() && !queue.ended) return G_SOURCE_CONTINUE;
    // A nested turn of the loop may already have retired this source and
    // started another one; only the pending source's own turn clears it.
    GSource* current = g_main_current_source();
    if (current && queue.source == g_source_get_id(current)) queue.source = 0;
    return G_SOURCE_REMOVE;
}

void free_queue_ref(gpointer data) { delete static_cast<std::shared_ptr<PostQueue>*>(data); }

// Without a GPU render node Mesa runs GL on the CPU (llvmpipe), where
// WebKit's GPU painting first compiles its shaders with LLVM: most of a second
// of CPU per web process before the first page shows. Skia's CPU rasteriser
// paints the same pages at once. A choice already made in the environment
// stands. Set before any web process starts: they inherit it.
void prefer_cpu_painting_without_gpu() {
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    bool gpu = false;
    if (!software || !*software || std::string_view(software) == "0") {
        std::error_code error;
        for (const auto& node : std::filesystem::directory_iterator("/dev/dri", error))
            if (node.path().filename().string().starts_with("renderD")) gpu = true;
    }
    if (!gpu) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace

// Storage a page wrote just before the end reaches the network process as
// messages that it applies in order, on its own time; the process ends with
// its context, and what it had not applied yet is lost. Reading the local
// storage records back goes through the same storage, after those messages:
// waiting for that answer (at most 2 s) lets the writes land first.
void keep_local_storage(WebKitWebContext* context) {
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    if (!manager) return;
    auto answered = std::make_shared<bool>(false);
    auto* held = new std::shared_ptr<bool>(answered);
    webkit_website_data_manager_fetch(
        manager, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
            GList* records =
                webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            **flag = true;
        },
        held);
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    while (!*answered && SteadyClock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Status no_window(std::string_view label) {
    return base::fail("The window " + std::string(label) + " does not exist.");
}

bool post_to(const std::shared_ptr<PostQueue>& queue, std::function<void()> task) {
    {
        std::lock_guard lock(queue->mutex);
        if (!queue->ended) {
            queue->tasks.push_back(std::move(task));
            if (queue->source == 0) {
                // Recursive: a task that turns the loop (an alert, setup
                // waiting for something) still lets later tasks run.
                GSource* source = g_idle_source_new();
                g_source_set_priority(source, G_PRIORITY_DEFAULT);
                g_source_set_can_recurse(source, TRUE);
                g_source_set_callback(source, run_posted, new std::shared_ptr<PostQueue>(queue), free_queue_ref);
                queue->source = g_source_attach(source, g_main_context_default());
                g_source_unref(source);
            }
            return true;
        }
    }
    // Dropped outside the lock: the closure may own things whose release
    // posts again.
    task = nullptr;
    return false;
}

void GtkDesktop::Impl::post(std::function<void()> task) { post_to(queue, std::move(task)); }

void GtkDesktop::Impl::serve(const std::function<bool()>& done, std::optional<SteadyClock::time_point> deadline) {
    GMainContext* main = g_main_context_default();
    // A timed turn first runs the tasks posted before it, as the headless
    // loop does: the deadline may have passed before the loop is reached (the
    // thread was descheduled on a loaded machine), and GLib may spend a
    // short turn on sources of higher priority. The posted-task source then
    // finds its queue empty and retires.
    if (deadline && !done()) {
        std::shared_ptr<PostQueue> held = queue;
        run_queued(*held);
    }
    while (!done()) {
        if (deadline) {
            auto remaining = *deadline - SteadyClock::now();
            if (remaining <= SteadyClock::duration::zero()) return;
            // Rounded up: truncating would make a turn shorter than a
            // millisecond return before serving anything, and a caller that
            // turns 1 ms at a time would spin without the loop ever running.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(remaining);
            // A timer wakes the loop at the deadline.
            guint timer = g_timeout_add(static_cast<guint>(left.count()), [](gpointer) { return G_SOURCE_REMOVE; },
                                        nullptr);
            g_main_context_iteration(main, TRUE);
            if (GSource* source = g_main_context_find_source_by_id(main, timer)) g_source_destroy(source);
        } else {
            g_main_context_iteration(main, TRUE);
        }
    }
}

GtkDesktop::GtkDesktop() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

Result<std::unique_ptr<GtkDesktop>> GtkDesktop::create() {
    // Input shapes, window lists and the pointer need X11; GDK must not pick
    // another backend.
    gdk_set_allowed_backends("x11");
    prefer_cpu_painting_without_gpu();
    // Task bars and window switchers know an application by its windows'
    // WM_CLASS, which GDK makes from the program name when it starts:
    // instance "wynd", class "Wynd".
    g_set_prgname("wynd");
    // Set once per process: GLib warns when it is set again.
    if (g_strcmp0(g_get_application_name(), "Wynd") != 0) g_set_application_name("Wynd");
    if (!gtk_init_check(nullptr, nullptr)) return base::fail("The X11 display could not be opened.");
    std::unique_ptr<GtkDesktop> desktop(new GtkDesktop());
    auto& impl = *desktop->impl_;
    impl.context = webkit_web_context_new_ephemeral();
    impl.prepare_context(impl.context);
    return desktop;
}

void GtkDesktop::Impl::prepare_context(WebKitWebContext* target) {
    // The web-process half of navigation decisions and page calls; without
    // it every navigation happens unasked and every page call is refused.
    if (std::string extensions = web_extension_directory(); !extensions.empty())
        webkit_web_context_set_web_extensions_directory(target, extensions.c_str());
    else if (target == context)
        std::fputs("Wynd's desktop: the web extension is not installed; navigations are not checked and page calls are refused.\n", stderr);
    webkit_web_context_set_cache_model(target, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    for (const auto& [pem, host] : test_certificates) allow_certificate_on(target, pem, host);
}

void GtkDesktop::Impl::allow_certificate_on(WebKitWebContext* target, const std::string& pem, const std::string& host) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (!certificate) {
        std::fprintf(stderr, "Wynd's desktop: a test certificate does not load: %s\n", error ? error->message : "");
        if (error) g_error_free(error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(target, certificate, host.c_str());
    g_object_unref(certificate);
}

WebKitWebContext* GtkDesktop::Impl::context_for(const shell::WindowConfig& config) {
    if (!config.persistent_data) return context;
    auto found = persistent_contexts.find(config.website_data_folder);
    if (found != persistent_contexts.end()) return found->second;
    WebKitWebContext* made = nullptr;
    if (config.website_data_folder.empty()) {
        made = webkit_web_context_new();
    } else {
        const std::filesystem::path folder(config.website_data_folder);
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", (folder / "data").c_str(), "base-cache-directory", (folder / "cache").c_str(), nullptr);
        made = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    }
    prepare_context(made);
    for (const auto& scheme : schemes) register_scheme_on(made, scheme);
    persistent_contexts.emplace(config.website_data_folder, made);
    return made;
}

// Whatever thread drops the last handle to the application destroys the
// desktop (a pool thread that answered a page call a moment before the
// application ended), so the destructor releases nothing that only the main
// thread may: shutdown, which the application's owner calls on the main
// thread when it ends, has released that already. A desktop that never
// joined an application goes on the main thread and shuts down here.
GtkDesktop::~GtkDesktop() {
    if (std::this_thread::get_id() == impl_->main_thread) shutdown();
}

void GtkDesktop::attach(shell::BackendHost* host) { impl_->host = host; }

int GtkDesktop::run(std::function<void()> ready) {
    impl_->post([ready = std::move(ready)] {
        if (ready) ready();
    });
    impl_->serve([this] { return impl_->quit_requested.load(); }, std::nullopt);
    return impl_->exit_code;
}

void GtkDesktop::open_urls(std::vector<std::string> urls) {
    impl_->post([this, urls = std::move(urls)]() mutable {
        if (impl_->host) impl_->host->on_opened(std::move(urls));
    });
}

void GtkDesktop::reopen() {
    impl_->post([this] {
        bool visible = false;
        for (const auto& label : impl_->window_order) {
            auto shown = window_visible(label);
            visible = visible || (shown && *shown);
        }
        if (impl_->host) impl_->host->on_reopen(visible);
    });
}

const shell::Facilities& GtkDesktop::facilities() const { return impl_->facilities; }

void GtkDesktop::allow_test_certificate(const std::string& certificate_pem, const std::string& host) {
    impl_->test_certificates.emplace_back(certificate_pem, host);
    if (impl_->context) impl_->allow_certificate_on(impl_->context, certificate_pem, host);
    for (auto& [folder, persistent] : impl_->persistent_contexts)
        impl_->allow_certificate_on(persistent, certificate_pem, host);
}

void GtkDesktop::use_test_network(const TestNetwork& network) {
    impl_->pane_views->use_test_network(network);
    apply_test_network(impl_->context, network);
}

void apply_test_network(WebKitWebContext* context, const TestNetwork& network) {
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(network.proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(network.certificate_pem.c_str(), -1, &error);
    if (!certificate) {
        if (error) g_error_free(error);
        return;
    }
    for (const auto& host : network.hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
}

void GtkDesktop::post(std::function<void()> task) { impl_->post(std::move(task)); }

void GtkDesktop::quit(int code) {
    impl_->exit_code = code;
    impl_->quit_requested = true;
    g_main_context_wakeup(g_main_context_default());
}

bool GtkDesktop::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

void GtkDesktop::turn_loop_for(std::chrono::milliseconds duration) {
    impl_->serve([] { return false; }, SteadyClock::now() + duration);
}

void GtkDesktop::shutdown() {
    std::deque<std::function<void()>> dropped;
    guint source = 0;
    {
        std::lock_guard lock(impl_->queue->mutex);
        impl_->queue->ended = true;
        dropped.swap(impl_->queue->tasks);
        source = impl_->queue->source;
        impl_->queue->source = 0;
    }
    // Removing the source frees its closure; the dropped tasks may hold the
    // last handle to the application, so they go outside the lock.
    if (source) g_source_remove(source);
    dropped.clear();
    impl_->ended = true;
    impl_->close_panels();
    impl_->close_dialogs();
    // Sheets go without their completions: the application has ended.
    auto sheets = std::move(impl_->sheets);
    impl_->sheets.clear();
    for (auto& [id, sheet] : sheets) gtk_widget_destroy(sheet.dialog);
    if (impl_->alert_dialog) impl_->alert_response = GTK_RESPONSE_DELETE_EVENT;
    if (impl_->released) return;
    impl_->released = true;
    // The windows, the web engine and the facilities' widgets go now, on
    // the main thread: GTK and WebKit objects may not be released on any
    // other, and the desktop itself may outlive the application there.
    if (impl_->activity_source) g_source_remove(impl_->activity_source);
    impl_->activity_source = 0;
    impl_->pane_views->close();
    impl_->stop_watching_overlays();
    auto labels = impl_->window_order;
    for (auto& label : labels) impl_->remove_window(label);
    for (auto& [id, request] : impl_->pending) g_object_unref(request);
    impl_->pending.clear();
    if (impl_->context) g_object_unref(impl_->context);
    impl_->context = nullptr;
    for (auto& [folder, persistent] : impl_->persistent_contexts) {
        keep_local_storage(persistent);
        g_object_unref(persistent);
    }
    impl_->persistent_contexts.clear();
    auto releases = std::move(impl_->release_at_end);
    impl_->release_at_end.clear();
    for (auto release = releases.rbegin(); release != releases.rend(); ++release) (*release)();
    // Let WebKit and GTK finish what the destroyed widgets started.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

void register_backend() {
    shell::register_backend(shell::BackendFactory{
        "gtk",
        [] {
            const char* display = std::getenv("DISPLAY");
            return display && *display;
        },
        []() -> Result<std::unique_ptr<shell::Backend>> {
            auto desktop = GtkDesktop::create();
            if (!desktop) return std::unexpected(desktop.error());
            return std::unique_ptr<shell::Backend>(std::move(*desktop));
        },
    });
}

}  // namespace wynd::gtk
